// velmorapid.tools.plantmodel: the routine's front (conversion, emptiness, the cut to the common length, the
// sizes) and its services; calls::plantmodel serves the routines that call it.  Each collaborator is looked
// up by name on the module at each use: while the name holds our own function, the C++ runs directly, with
// the routine's own host arguments (Slice, y[:, k], Delay[k, :], CV_INT[k]) read by that function's argument
// readers; otherwise what the name holds is called with the host arguments the routine documents, its result
// unpacked by the host's rules and read into the layouts the routine relies on.  Values of the call reach a
// collaborator run in the host as new arrays, except the segments, which reach it as segment_pick gave them.
#include <optional>
#include <string>
#include <vector>

#include "errors.hpp"
#include "ident_calls.hpp"
#include "ident/bj_select.hpp"
#include "lsqfft_args.hpp"
#include "module.hpp"
#include "pretreat_args.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pycollab.hpp"
#include "pyrandom.hpp"
#include "reduction_args.hpp"
#include "segment_args.hpp"
#include "vqcommon/filters.hpp"
#include "vqcommon/freqresp.hpp"
#include "vqcommon/vqcommon_args.hpp"

namespace velmorapid::bind {

namespace {

// Cuts host plant data to a common length, runs ident::plantmodel on it and packs the outcome into
// a tuple of 13 items. The numerical routine calls back into HostServices, where a method either
// runs the C++ function directly or converts its arguments, calls the host and reads the answer
// back. The services share cached host values: the delay row, the CV_INT entry and the segments
// belong to one controlled variable, the grid to the whole call. segment_pick clears the first
// three, so it has to open the work on each controlled variable.
const char* const kDoc = R"(
    Identify a noise-free multivariable process model from plant data.

    For each controlled variable: its usable segments, the pretreated data, three ARX models of
    orders 12, 16 and 22, the one whose simulation error has the smallest final-prediction-error
    criterion, its frequency response with error bounds and grades on the 175-point grid, and its
    best low-order Box-Jenkins reduction as a state-space block.  The blocks are joined and given
    in engineering units of deviations from the means.

    Parameters:
        u: manipulated variables, one row per sample, one column per variable (at most 6)
        y: controlled variables, one row per sample, one column per variable (at most 5; N x 1 for one)
        Delay: dead times in samples, ny x nu; Delay[k, j] from input j to output k
        Slice: per controlled variable the excluded sample ranges [first, last] (1-based), ended by [-1, -1]
        CV_INT: per controlled variable 1 for an integrating process, 0 otherwise

    Returns:
        A, B, C, D: the joined state-space model (dead times not included)
        ORDS: the state dimension of each controlled variable's block
        Grade: ny x nu grades "A" (best) to "D", or "?"
        Gh, BND: response magnitudes and their upper error bounds on w, column k*nu + j
        w: the frequency grid in rad/sample (100 linear points, then 75 logarithmic ones)
        MeanU, STDu, MeanY, STDy: the means and standard deviations of the pretreatment
    )";


using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using ident::ArxModel;
using ident::Pretreatment;
using ident::SegmentSelection;
using vqcommon::StateSpace;

constexpr const char* kFn = "plantmodel";
constexpr const char* kModule = "velmorapid.tools.plantmodel";

// The collaborators, with the _core submodule that defines our own function of each name.
constexpr Collaborator kSegmentPick{kModule, "segment_pick", "segment_pick"};
constexpr Collaborator kTreatLoop{kModule, "treat_loop", "treat_loop"};
constexpr Collaborator kLsqfftTri{kModule, "lsqfft_tri", "lsqfft_tri"};
// The submodule need not carry the function's name: this one, misosim and misofrq share
// vqcommon_filters, and the state-space helpers below share vqcommon_ss.
constexpr Collaborator kAddDly{kModule, "add_dly", "vqcommon_filters"};
constexpr Collaborator kMisosim{kModule, "misosim", "vqcommon_filters"};
constexpr Collaborator kMisofrq{kModule, "misofrq", "vqcommon_filters"};
constexpr Collaborator kUncertGrade{kModule, "uncert_grade", "uncert_grade"};
constexpr Collaborator kBjSelect{kModule, "bj_select", "bj_select"};
constexpr Collaborator kArmax2ss{kModule, "armax2ss", "vqcommon_ss"};
constexpr Collaborator kTtAc{kModule, "tt_ac", "vqcommon_ss"};
constexpr Collaborator kTtBd{kModule, "tt_bd", "vqcommon_ss"};
constexpr Collaborator kUnscale{kModule, "unscale", "vqcommon_ss"};
constexpr Collaborator kFrunscal{kModule, "frunscal", "vqcommon_ss"};

// The fits' orders as the host passes them.
const int kOrders[3] = {static_cast<int>(ident::kHighOrders[0]), static_cast<int>(ident::kHighOrders[1]),
                        static_cast<int>(ident::kHighOrders[2])};

// Element-by-element conversion for the routines that take their delays as long rather than Index.
std::vector<long> longs(const std::vector<Index>& v) { return {v.begin(), v.end()}; }

// Callers take c_str() of the returned temporary. It lives to the end of the full expression, so
// the text must be used within that same call.
std::string from(const char* what, const char* routine) { return std::string(what) + " from " + routine; }

// --- results of collaborators run in the host, read into the routine's layouts ---------------------

SegmentSelection selection_from(const std::vector<py::object>& r) {
    SegmentSelection sel;
    const ident::SegmentList rows = read_segments(r[0]);  // as lsqfft_tri reads SlInd
    std::vector<ident::Segment> seg;
    // The list is walked until has(i) fails, and the rows are gathered first because the matrix
    // needs its row count before it is filled.
    for (Index i = 0; rows.has(i); ++i) seg.push_back(rows[i]);
    sel.SlIndk.resize(static_cast<Index>(seg.size()), 2);
    for (Index i = 0; i < sel.SlIndk.rows(); ++i) {
        sel.SlIndk(i, 0) = seg[static_cast<std::size_t>(i)].first;
        sel.SlIndk(i, 1) = seg[static_cast<std::size_t>(i)].last;
    }
    const py::array S = segments::index_array(r[1]);
    // An empty SlSampk sets the flag and becomes a zero-length vector without going through
    // sample_numbers; only a non-empty one is read there.
    sel.empty = S.size() == 0;
    sel.SlSampk = sel.empty ? ident::VectorXi64(0)
                            : segments::sample_numbers(S, kFn, "SlSampk from segment_pick");
    return sel;
}

// Reads the six items in the order treat_loop returns them: data, means and deviations of the
// inputs, then the same three for the output. The input statistics are vectors, the output ones
// single numbers.
Pretreatment pretreatment_from(const std::vector<py::object>& r) {
    Pretreatment p;
    p.Un = reduction::real_matrix(r[0], kFn, "Uk from treat_loop", "samples x inputs");
    p.MeanUk = vqargs::values(r[1], kFn, "MeanUk from treat_loop");
    p.STDuk = vqargs::values(r[2], kFn, "STDuk from treat_loop");
    p.yn = vqargs::single_signal(r[3], kFn, "yk from treat_loop");
    p.MeanYk = vqargs::number(r[4], kFn, "MeanYk from treat_loop");
    p.STDyk = vqargs::number(r[5], kFn, "STDyk from treat_loop");
    return p;
}

// The suffix serves both error labels: "12 from lsqfft_tri" gives "A12 from lsqfft_tri" and "B12
// from lsqfft_tri".
ArxModel model_from(py::handle A, py::handle B, const std::string& what) {
    return {vqargs::coef_row(A, kFn, ("A" + what).c_str()), vqargs::coef_rows(B, kFn, ("B" + what).c_str())};
}

// One-character grades, as a text array of them holds them.
std::string grades_from(py::handle obj) {
    // Flattening first lets a single text, a list or an array of any shape be read by one index,
    // in row order.
    const py::array g = np_asarray(py::module_::import("numpy").attr("ravel")(obj));
    std::string out;
    for (py::ssize_t i = 0; i < g.size(); ++i) {
        const std::optional<std::string> t = host_text(g.attr("item")(i));
        // An item that is no text and a text of any other length are both refused: "B" passes,
        // "AB" and "" do not. This keeps one character of the result per input.
        if (!t || t->size() != 1)
            throw ValueError("plantmodel: the grades from uncert_grade must be one-character texts");
        out += (*t)[0];
    }
    return out;
}

// Expects at least four items, in the order A, B, C, D, and does not check the count itself; the
// callers' unpacking guarantees it.
StateSpace statespace_from(const std::vector<py::object>& r, const char* routine) {
    auto read = [&](std::size_t i, const char* name) { return vqargs::matrix(r[i], kFn, from(name, routine).c_str()); };
    return {read(0, "A"), read(1, "B"), read(2, "C"), read(3, "D")};
}

MatrixXd matrix_from(py::handle obj, const char* routine) {
    return vqargs::matrix(obj, kFn, from("the result", routine).c_str());
}

// --- the services ---------------------------------------------------------------------------------

class HostServices final : public ident::PlantModelServices {
public:
    // The data arrays are owned here, but the last three arguments are borrowed handles, so the
    // caller must keep those objects alive as long as the services are in use.
    HostServices(py::object u, py::object y, py::handle Delay, py::handle Slice, py::handle CV_INT)
        : u_(std::move(u)), y_(std::move(y)), Delay_(Delay), Slice_(Slice), CV_INT_(CV_INT) {}

    SegmentSelection segment_pick(Index k, Index N) override {
        // This has to precede everything else for the new k. The cached values carry no index, so
        // without the reset a later service would get the delays, flag and segments of the
        // previous controlled variable.
        start_pass();
        const Found f = look_up(kSegmentPick);
        // Our own function leaves selection_ empty; the host form of the segments is then built
        // only when some later service asks for it.
        if (f.ours) return ident::segment_pick(segments::slice_entry(Slice_, py::int_(k)), N);
        const std::vector<py::object> r = call_unpacking(f, 2, Unpack::exactly, Slice_, k, N);
        // The host's own objects are kept beside the converted copy, so that later collaborators
        // receive exactly these and not a rebuilt pair.
        selection_ = py::make_tuple(r[0], r[1]);
        return selection_from(r);
    }

    Pretreatment treat_loop(Index k, const SegmentSelection& sel) override {
        const Found f = look_up(kTreatLoop);
        // The column is taken by the host's indexing for both branches, since our own treat_loop
        // is entered through a reader of host arguments as well.
        const py::object yk = y_[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(k))];
        const py::object SlSampk = selection(sel)[1];
        const py::object cv = CV_INT_k(k);
        if (f.ours) return pretreat::run_treat_loop(u_, yk, SlSampk, cv).r;
        return pretreatment_from(call_unpacking(f, 6, Unpack::exactly, u_, yk, SlSampk, cv));
    }

    ident::TriModels lsqfft_tri(Index k, const Pretreatment& p, const SegmentSelection& sel) override {
        const Found f = look_up(kLsqfftTri);
        // Evaluated before the branch, so a Delay that cannot be indexed this way raises the same
        // error whichever function is in place.
        const py::object d = Delay_k(k);
        if (!f.ours) {
            const std::vector<py::object> r =
                call_unpacking(f, 6, Unpack::exactly, to_numpy(p.Un), to_numpy(p.yn), selection(sel)[0],
                               kOrders[0], kOrders[1], kOrders[2], d);
            // The six items are three (A, B) pairs, in the sequence in which the orders were
            // passed.
            return {model_from(r[0], r[1], "12 from lsqfft_tri"), model_from(r[2], r[3], "16 from lsqfft_tri"),
                    model_from(r[4], r[5], "22 from lsqfft_tri")};
        }
        // lsqfft_tri's own reading of Delay: the length assertion, then each entry a whole number
        std::vector<Index> delays;
        // A row that is None skips the reading and later goes on as a null pointer, which is
        // distinct from a list of zero delays.
        if (!d.is_none()) {
            // The length is checked against the number of inputs before the entries are read, so
            // the loop below can index one delay per column of Un.
            assert_delay_length(d, p.Un.cols());
            const ident::DelayList read = read_delays(d, p.Un.cols());
            for (Index j = 0; j < p.Un.cols(); ++j) delays.push_back(read[j]);
        }
        // The delays are passed by address of a local vector, valid for the duration of this call.
        return ident::lsqfft_tri(p.Un, p.yn, ident::segments_of(sel.SlIndk), ident::kHighOrders[0],
                                 ident::kHighOrders[1], ident::kHighOrders[2], d.is_none() ? nullptr : &delays);
    }

    MatrixXd add_dly(Index k, const MatrixXd& Uk) override {
        const Found f = look_up(kAddDly);
        const py::object d = Delay_k(k);
        // Our own function gets whole numbers read from the row, while a replacement gets the row
        // object itself and does its own reading.
        if (f.ours) return vqcommon::add_dly(Uk, longs(vqargs::whole_numbers(d, "add_dly", "d")));
        return reduction::real_matrix(f.fn(to_numpy(Uk), d), kFn, "the result of add_dly", "samples x inputs");
    }

    void misosim(const ArxModel& m, const MatrixXd& Ud, VectorXd& ykh) override {
        const Found f = look_up(kMisosim);
        if (f.ours) {
            // misosim_into writes into storage it is given, so the output takes one element per
            // sample row beforehand. The host branch assigns a whole new vector instead.
            ykh.resize(Ud.rows());
            vqcommon::misosim_into(m.Ap, m.Bp, Ud, ykh);
            return;
        }
        ykh = vqargs::single_signal(f.fn(to_numpy_1d(m.Ap), to_numpy(m.Bp), to_numpy(Ud)), kFn,
                                    "the result of misosim");
    }

    Eigen::MatrixXcd misofrq(const ArxModel& m, const VectorXd& w) override {
        const Found f = look_up(kMisofrq);
        if (f.ours) return vqcommon::misofrq(m.Ap, m.Bp, w);
        return vqargs::complex_matrix(f.fn(to_numpy_1d(m.Ap), to_numpy(m.Bp), grid(w)), kFn, "the result of misofrq");
    }

    ident::UncertGrade uncert_grade(Index k, const ArxModel& m, const Eigen::MatrixXcd& Ghk, const Pretreatment& p,
                                    const VectorXd& w, Index Nbnd, const SegmentSelection& sel) override {
        const Found f = look_up(kUncertGrade);
        // Both host values are fetched ahead of the branch, the delays first, so a failure in
        // either appears in that order for both branches.
        const py::object d = Delay_k(k), cv = CV_INT_k(k);
        if (f.ours) {
            const std::vector<Index> Delayk = vqargs::whole_numbers(d, "uncert_grade", "Delayk");
            // The host's own equality with 1 decides: a flag of 1 or 1.0 means integrating, and 0
            // or 2 does not.
            const bool integrating = host_equals(cv, 1);
            return ident::uncert_grade(m.Ap, m.Bp, Ghk, p.Un, p.yn.col(0), w, static_cast<double>(Nbnd), longs(Delayk),
                                       sel.SlSampk, integrating);
        }
        // A replacement gets the output as the stored matrix, where the C++ above takes its first
        // column, and must return exactly three items.
        const std::vector<py::object> r =
            call_unpacking(f, 3, Unpack::exactly, to_numpy_1d(m.Ap), to_numpy(m.Bp), to_numpy(Ghk), to_numpy(p.Un),
                           to_numpy(p.yn), grid(w), Nbnd, d, selection(sel)[1], cv);
        ident::UncertGrade u;
        u.Gradek = grades_from(r[0]);  // nonDk (r[1]) is not used
        u.BNDk = reduction::real_matrix(r[2], kFn, "BNDk from uncert_grade", "frequencies x inputs");
        return u;
    }

    vqcommon::ArmaxModel bj_select(Index k, const ArxModel& m, const Eigen::MatrixXcd& Ghln, const Pretreatment& p,
                                   const SegmentSelection& sel, const MatrixXd& BNDln, const VectorXd& wln) override {
        const Found f = look_up(kBjSelect);
        const py::object d = Delay_k(k);
        if (f.ours) {
            const std::vector<Index> Delay = vqargs::whole_numbers(d, "bj_select", "Delay");
            // The C++ function works without Ghln; the response is converted only for a
            // replacement, whose argument list includes it.
            ident::BjChoice c = ident::bj_select(m.Ap, m.Bp, p.Un, p.yn.col(0), longs(Delay), sel.SlSampk, BNDln, wln);
            // Only the two coefficient sets are moved out of the local choice; whatever else it
            // holds ends with this scope.
            return {std::move(c.Abjopt), std::move(c.Bbjopt)};
        }
        const std::vector<py::object> r =
            call_unpacking(f, 2, Unpack::exactly, to_numpy_1d(m.Ap), to_numpy(m.Bp), to_numpy(Ghln), to_numpy(p.Un),
                           to_numpy(p.yn), d, selection(sel)[1], to_numpy(BNDln), to_numpy_1d(wln));
        return {vqargs::coef_row(r[0], kFn, "Abjopt from bj_select"),
                vqargs::coef_rows(r[1], kFn, "Bbjopt from bj_select")};
    }

    StateSpace armax2ss(const vqcommon::ArmaxModel& reduced) override {
        const Found f = look_up(kArmax2ss);
        if (f.ours) return vqcommon::armax2ss(reduced.A, reduced.B);
        // Extra items are tolerated here: a replacement returning five gives its first four.
        // unscale below is stricter and refuses a fifth.
        return statespace_from(call_unpacking(f, 4, Unpack::at_least, to_numpy_1d(reduced.A), to_numpy(reduced.B)),
                               "armax2ss");
    }

    MatrixXd tt_ac(const MatrixXd& X, const MatrixXd& Y) override {
        const Found f = look_up(kTtAc);
        if (f.ours) return vqcommon::tt_ac(X, Y);
        return matrix_from(f.fn(to_numpy(X), to_numpy(Y)), "tt_ac");
    }

    MatrixXd tt_bd(const MatrixXd& X, const MatrixXd& Y) override {
        const Found f = look_up(kTtBd);
        if (f.ours) return vqcommon::tt_bd(X, Y);
        return matrix_from(f.fn(to_numpy(X), to_numpy(Y)), "tt_bd");
    }

    StateSpace unscale(const StateSpace& joined, const VectorXd& STDu, const VectorXd& STDy,
                       const std::vector<Index>& ORDS) override {
        const Found f = look_up(kUnscale);
        if (f.ours) return vqcommon::unscale(joined, STDu, STDy, ORDS);
        // The joined model is spread into its four matrices for the host and gathered again from
        // the four items returned, so the sequence must match on both sides.
        return statespace_from(call_unpacking(f, 4, Unpack::exactly, to_numpy(joined.A), to_numpy(joined.B),
                                              to_numpy(joined.C), to_numpy(joined.D), to_numpy_1d(STDu),
                                              to_numpy_1d(STDy), to_numpy_1d(ORDS)),
                               "unscale");
    }

    MatrixXd frunscal(const MatrixXd& M, const VectorXd& STDu, const VectorXd& STDy) override {
        const Found f = look_up(kFrunscal);
        if (f.ours) return vqcommon::frunscal(M, STDu, STDy);
        return matrix_from(f.fn(to_numpy(M), to_numpy_1d(STDu), to_numpy_1d(STDy)), "frunscal");
    }

private:
    // A new controlled variable: its host values are evaluated anew.
    void start_pass() {
        // A null object marks a value not yet evaluated, while the segments use an empty tuple for
        // the same purpose. The accessors below test for exactly these two states.
        Delay_k_ = py::object();
        CV_INT_k_ = py::object();
        selection_ = py::tuple();
    }

    // Delay[k, :] and CV_INT[k], evaluated where the routine first uses them.
    py::object Delay_k(Index k) {
        // The test is for a null reference, not for the host's truth value, so a row that came
        // back as None or zero counts as evaluated. After the first use k is ignored until the
        // next reset.
        if (!Delay_k_) Delay_k_ = Delay_[py::make_tuple(py::int_(k), py::slice(py::none(), py::none(), py::none()))];
        return Delay_k_;
    }
    py::object CV_INT_k(Index k) {
        if (!CV_INT_k_) CV_INT_k_ = CV_INT_[py::int_(k)];
        return CV_INT_k_;
    }

    // (SlIndk, SlSampk) as segment_pick returned them to the host.
    py::tuple selection(const SegmentSelection& sel) {
        // sel matters only on the first request after our own segment_pick ran. Once the tuple is
        // filled, by the host or here, it is returned unchanged to every later collaborator of the
        // pass.
        if (selection_.empty()) selection_ = segments::to_host(sel);
        return selection_;
    }

    // The grid as one host array for the whole call.
    py::object grid(const VectorXd& w) {
        // Start of a pass does not clear this, so the first grid seen stays in use; callers must
        // pass the same w throughout.
        if (!w_) w_ = to_numpy_1d(w);
        return w_;
    }

    py::object u_, y_;
    // Handles do not count as references, unlike the objects around them; storing a temporary here
    // would leave it dangling.
    py::handle Delay_, Slice_, CV_INT_;
    py::object Delay_k_, CV_INT_k_;
    py::tuple selection_;
    py::object w_;
};

}  // namespace

ident::PlantModel calls::plantmodel(py::handle u_arg, py::handle y_arg, py::handle Delay, py::handle Slice,
                                    py::handle CV_INT) {
    // new arrays of the caller's data, element types kept
    py::array u = np_array(u_arg), y = np_array(y_arg);
    // u passes both tests before y is looked at, so with both faulty the error comes from u. An
    // array without dimensions gives an index error, one with zero rows a value error.
    for (const py::array* a : {&u, &y}) {
        if (a->ndim() == 0) throw IndexError("tuple index out of range");  // a.shape[0]
        if (a->shape(0) == 0) throw ValueError("Not enough input arguments");
    }
    // both cut to the common length, u[:N, :] and y[:N, :]
    const Index N = std::min<Index>(u.shape(0), y.shape(0));
    // Two slices are used on purpose: a one-dimensional array has no second axis, so the host
    // refuses it at the indexing below instead of letting it pass as a column.
    const py::tuple rows = py::make_tuple(py::slice(py::none(), py::int_(N), py::none()),
                                          py::slice(py::none(), py::none(), py::none()));
    u = u[rows].cast<py::array>();
    y = y[rows].cast<py::array>();
    // Unpacking into exactly two items also refuses an input array with more than two dimensions.
    const std::vector<py::object> shape = unpack(u.attr("shape"), 2);  // N, nu = u.shape
    const Index nu = host_index(shape[1]);
    // Reading the second axis is valid here because the two-index cut has already succeeded on y.
    const Index ny = y.shape(1);

    // The services receive the cut arrays, so a collaborator sees N rows in both, whatever the
    // caller's lengths were.
    HostServices services(u, y, Delay, Slice, CV_INT);
    NumpyRandom rng;
    return ident::plantmodel(N, nu, ny, services, rng);
}

py::tuple calls::plantmodel_tuple(const ident::PlantModel& r) {
    py::list grades;
    // Each row of grades is a string with one character per input; "AB" becomes the list ["A",
    // "B"].
    for (const std::string& row : r.Grade) {
        py::list g;
        for (char c : row) g.append(py::str(std::string(1, c)));
        grades.append(g);
    }
    const Index nu = r.MeanU.size();
    // Two rows with nu = 3 give a 2 x 3 array. The reshape matters when there are no rows: the
    // empty list alone would make a one-dimensional array, and this turns it into 0 x nu.
    py::array Grade = np_array(grades, "<U1").attr("reshape")(static_cast<Index>(r.Grade.size()), nu);
    // The sequence is what callers unpack by position and has to agree with the Returns part of
    // the help text.
    return py::make_tuple(to_numpy(r.A), to_numpy(r.B), to_numpy(r.C), to_numpy(r.D), to_numpy_1d(r.ORDS), Grade,
                          to_numpy(r.Gh), to_numpy(r.BND), to_numpy_1d(r.w), to_numpy_1d(r.MeanU),
                          to_numpy_1d(r.STDu), to_numpy_1d(r.MeanY), to_numpy_1d(r.STDy));
}

}  // namespace velmorapid::bind

using namespace velmorapid;
using namespace velmorapid::bind;

VELMORAPID_MODULE(plantmodel, "velmorapid.tools.plantmodel", m) {
    static const Signature sig{"plantmodel", {"u", "y", "Delay", "Slice", "CV_INT"}, 5};
    // Arguments are taken by position as listed in sig, so the names there and the indices 0 to 4
    // have to change together.
    def_function(m, sig, kDoc, [](const Args& a) -> py::object {
        return calls::plantmodel_tuple(calls::plantmodel(a[0], a[1], a[2], a[3], a[4]));
    });
}
