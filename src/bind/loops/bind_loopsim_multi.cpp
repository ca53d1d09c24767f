// velmorapid.loopsim_multi: multi-loop closed-loop responses and the module's ten model,
// discretisation and frequency-matrix routines.  loopsim_multi reads those routines from the
// module's namespace at each use, so that a replacement takes effect: while a name holds the
// module's own function the C++ is called directly, otherwise what the name holds is called
// with the host objects the routine documents, and its result is read in the form the
// routine's contract fixes.  The host's own semantics are kept where the routine reads its
// arguments: D.shape unpacked, B[:, :ny] and D[:, :ny], len(w), 1 / Ts, PID[k, i],
// Type[k].strip(), CV_INT[c] == 0 then == 1.
#include <optional>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "loop_args.hpp"
#include "loops/frequency_matrices.hpp"
#include "loops/loopsim_multi.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pycollab.hpp"
#include "pynumber.hpp"
#include "vqcommon/freqresp.hpp"
#include "vqcommon/polynomials.hpp"
#include "vqcommon/statespace.hpp"
#include "vqcommon/vqcommon_args.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;
using namespace velmorapid::bind::vqargs;
using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using loops::FrMatrix;

namespace {

// The module whose namespace routine() searches: a name rebound there is what the next look-up
// finds.
constexpr const char* kModule = "velmorapid.loopsim_multi";
constexpr const char* kCore = "loopsim_multi";  // the velmorapid._core submodule of our own functions

// Positions in Args, in the order of the names in loopsim_multi's Signature at the end of the
// file: A is 0, PID is 8, w is 11. A name added or moved in one place has to follow in the other,
// or arguments are read under the wrong index.
enum { kA, kB, kC, kD, kORDS, kDelayc, kBND, kCV_INT, kPID, kType, kTs, kW, kSPLLAG };

// A size taken from the host with its own index conversion. Zero passes, a negative count raises
// ValueError naming the routine and the argument, so the matrix routines get no negative size from
// here.
Index dimension(py::handle obj, const char* fn, const char* what) {
    const std::int64_t n = host_index(obj);
    if (n < 0) throw ValueError(where(fn, what) + " must not be negative");
    return static_cast<Index>(n);
}

// Evaluates the matrix into a plain MatrixXcd first, the type that to_numpy is given.
py::object to_host(const FrMatrix& X) { return to_numpy(Eigen::MatrixXcd(X)); }

// The bounds: one row per frequency; a 1-D array is one column.
MatrixXd bounds(py::handle obj, const char* fn) {
    // The dimension count is tested on the array, before to_eigen, so that a 3-D BND is refused
    // with a message naming the routine that asked for it.
    py::array a = real_array(obj, where(fn, "BND"));
    if (a.ndim() > 2) throw ValueError(where(fn, "BND") + " must be 2-D (one row per frequency)");
    return to_eigen(a, "BND");
}

// --- the ten routines as this module's functions ---------------------------------------------

py::object fr_pid_entry(const Args& a) {
    // Declarators are initialised from left to right: when both matrices are bad, the error is the
    // one for Scd, and w is read last.
    const MatrixXd Scd = matrix(a[0], "fr_pid", "Scd"), Rcd = matrix(a[1], "fr_pid", "Rcd");
    return to_host(loops::fr_pid(Scd, Rcd, grid(a[2], "fr_pid")));
}

// Arguments are converted in signature order, which decides the error seen when several are wrong.
// Only the number of points of w enters the product, but the whole grid is still converted, so a
// bad w fails here too.
py::object fr_multiply_entry(const Args& a) {
    const FrMatrix X = complex_matrix(a[0], "fr_multiply", "X");
    const Index rx = dimension(a[1], "fr_multiply", "rx"), cx = dimension(a[2], "fr_multiply", "cx");
    const FrMatrix Y = complex_matrix(a[3], "fr_multiply", "Y");
    const Index ry = dimension(a[4], "fr_multiply", "ry"), cy = dimension(a[5], "fr_multiply", "cy");
    return to_host(loops::fr_multiply(X, rx, cx, Y, ry, cy, grid(a[6], "fr_multiply").size()));
}

py::object fr_identity_entry(const Args& a) {
    const Index n = dimension(a[0], "fr_identity", "n");
    return to_host(loops::fr_identity(n, grid(a[1], "fr_identity").size()));
}

py::object fr_inverse_entry(const Args& a) {
    const FrMatrix X = complex_matrix(a[0], "fr_inverse", "X");
    const Index n = dimension(a[1], "fr_inverse", "n");
    return to_host(loops::fr_inverse(X, n, grid(a[2], "fr_inverse").size()));
}

// The one matrix routine without w: the number of frequencies is the row count of BND. Its result
// is real, hence to_numpy and not to_host.
py::object fr_square_entry(const Args& a) {
    const MatrixXd BND = bounds(a[0], "fr_square");
    const Index nu = dimension(a[1], "fr_square", "nu"), ny = dimension(a[2], "fr_square", "ny");
    return to_numpy(loops::fr_square(BND, nu, ny));
}

py::object fr_eig_entry(const Args& a) {
    const FrMatrix X = complex_matrix(a[0], "fr_eig", "X");
    const Index n = dimension(a[1], "fr_eig", "n");
    return to_host(loops::fr_eig(X, n, grid(a[2], "fr_eig").size()));
}

// --- the routine's services ----------------------------------------------------------------------

// Reads the routine's arguments and runs its collaborators, looked up by name at each use.
class Services final : public loops::MultiLoopServices {
public:
    // Keeps a reference to the arguments, which must outlive this object, but owns its B and D,
    // since these may be the cut versions and not what the arguments hold.
    Services(const Args& a, py::object B, py::object D) : a_(a), B_(std::move(B)), D_(std::move(D)) {}

    // Runs get_sub, then ss2armax, either of which may be replaced on its own. After the first
    // step exactly one form of the block is filled: sub from our get_sub, or block with four host
    // objects from a replacement; the second step takes whichever it finds.
    loops::LoopArmax loop_model(Index k) override {
        const Found gs = routine("get_sub");
        std::optional<vqcommon::StateSpace> sub;
        std::vector<py::object> block;
        if (gs.ours) {
            // The stacked model and the orders are converted for the first loop that needs them
            // and reused for later ones, so only the cutting is repeated for each k.
            if (!model_) model_ = statespace(a_[kA], B_, a_[kC], D_, "get_sub");
            if (!ords_) ords_ = whole_numbers(a_[kORDS], "get_sub", "ORDS");
            sub = vqcommon::get_sub(*model_, *ords_, k);
        } else {
            // A replacement gets the caller's own objects, apart from B and D as cut to the loops,
            // and must return something that unpacks into four items.
            block = unpack(gs.fn(a_[kA], B_, a_[kC], D_, a_[kORDS], k), 4);
        }
        // Cleared before ss2armax is looked up: otherwise a denominator left by an earlier loop
        // would be used by misofrq for this one when our own ss2armax runs now.
        denominator_ = py::object();
        const Found sa = routine("ss2armax");
        if (sa.ours) {
            // A block from a replaced get_sub is converted only here, under the name ss2armax, so
            // a malformed one is reported as that routine's argument.
            vqcommon::ArmaxModel m =
                vqcommon::ss2armax(sub ? *sub : statespace(block[0], block[1], block[2], block[3], "ss2armax"));
            return {std::move(m.A), std::move(m.B)};
        }
        // The reverse case, a replaced ss2armax: our own block is turned into host arrays, while a
        // block from a replaced get_sub is passed through untouched.
        const py::tuple args = sub ? vqargs::to_host(*sub) : py::make_tuple(block[0], block[1], block[2], block[3]);
        const std::vector<py::object> ab = unpack(sa.fn(*args), 2);
        denominator_ = ab[0];  // handed on to misofrq as it came
        // The simulation needs numbers, so the pair is also converted here; the error text names
        // the result at fault.
        return {coef_row(ab[0], "loopsim_multi", "the denominator from ss2armax"),
                matrix(ab[1], "loopsim_multi", "the numerator rows from ss2armax")};
    }

    // Belongs after loop_model for the same k, which sets or clears denominator_. When it is set,
    // it takes precedence over Apolyk on both paths.
    Eigen::MatrixXcd misofrq(Index k, const VectorXd& Apolyk, const MatrixXd& Bpolyk) override {
        const Found f = routine("misofrq");
        if (f.ours) {
            // The test asks whether a handle is held, not for the host's truth value, so an array
            // of several elements raises no ambiguity error here.
            const VectorXd A = denominator_ ? coef_row(denominator_, "misofrq", "A") : Apolyk;
            return vqcommon::misofrq(A, Bpolyk, w("misofrq"));
        }
        const py::object A = denominator_ ? denominator_ : py::object(to_numpy_1d(Apolyk));
        return complex_matrix(f.fn(A, to_numpy(Bpolyk), a_[kW]), "loopsim_multi", "the result of misofrq");
    }

    // Indexes with one tuple, as PID[k, i] does: a 2-D numpy array accepts it, a list of lists
    // raises the host's TypeError.
    double setting(Index k, int i) override { return host_float(a_[kPID][py::make_tuple(k, i)]); }

    // strip() is the host's own method, called on the element before it is read as text, so an
    // element without that method fails with the host's error.
    std::string type(Index k) override { return loopargs::type_text(a_[kType][py::int_(k)].attr("strip")()); }

    // Converted only when the routine asks for it, so an unusable SPLLAG does no harm to a run
    // that never calls this.
    double spllag() override { return host_float(a_[kSPLLAG]); }

    // Our version reads Ts as a number under its parameter name T; a replacement gets the Ts
    // object as passed, with the method "zoh" spelled out as fourth argument.
    vqcommon::DiscreteTF c2dm2(const VectorXd& num, const VectorXd& den) override {
        const Found f = routine("c2dm2");
        if (f.ours) return vqcommon::c2dm2(num, den, number(a_[kTs], "c2dm2", "T"));
        const std::vector<py::object> nd = unpack(f.fn(to_numpy_1d(num), to_numpy_1d(den), a_[kTs], "zoh"), 2);
        return {coef_row(nd[0], "loopsim_multi", "the numerator from c2dm2"),
                coef_row(nd[1], "loopsim_multi", "the denominator from c2dm2")};
    }

    // Compared by the host's equality, 0 first and then 1, with no conversion to a number: a flag
    // of 2 matches neither and gives Other.
    loops::CvKind cv_int(Index c) override {
        const py::object v = a_[kCV_INT][py::int_(c)];
        if (host_equals(v, 0L)) return loops::CvKind::SelfRegulating;
        if (loopargs::integrating(v)) return loops::CvKind::Integrating;
        return loops::CvKind::Other;
    }

    // The host's `except Exception as e: print("Error:", e)`; anything else goes on up.
    void experiment_failed(std::exception_ptr error) override {
        // The exception is thrown again to recover its type. A host error keeps its value object,
        // so that print formats it; a C++ exception supplies its what() text.
        py::object text;
        try {
            std::rethrow_exception(error);
        } catch (py::error_already_set& e) {
            // Host errors outside Exception, such as KeyboardInterrupt, leave the method from
            // here; the handler below belongs to the same try and does not catch them.
            if (!e.matches(PyExc_Exception)) throw;
            text = e.value();
        } catch (const std::exception& e) {
            text = py::str(e.what());
        }
        py::module_::import("builtins").attr("print")("Error:", text);
    }

    // The pattern of the methods below: our own function gets the C++ values and the cached grid,
    // a replacement gets numpy arrays and the caller's own w, and its answer comes back through
    // result().
    FrMatrix fr_pid(const MatrixXd& Scd, const MatrixXd& Rcd) override {
        const Found f = routine("fr_pid");
        if (f.ours) return loops::fr_pid(Scd, Rcd, w("fr_pid"));
        return result(f.fn(to_numpy(Scd), to_numpy(Rcd), a_[kW]), "fr_pid");
    }

    FrMatrix fr_multiply(const FrMatrix& X, Index rx, Index cx, const FrMatrix& Y, Index ry, Index cy) override {
        const Found f = routine("fr_multiply");
        if (f.ours) return loops::fr_multiply(X, rx, cx, Y, ry, cy, w("fr_multiply").size());
        return result(f.fn(to_host(X), rx, cx, to_host(Y), ry, cy, a_[kW]), "fr_multiply");
    }

    FrMatrix fr_identity(Index n) override {
        const Found f = routine("fr_identity");
        if (f.ours) return loops::fr_identity(n, w("fr_identity").size());
        return result(f.fn(n, a_[kW]), "fr_identity");
    }

    FrMatrix fr_inverse(const FrMatrix& X, Index n) override {
        const Found f = routine("fr_inverse");
        if (f.ours) return loops::fr_inverse(X, n, w("fr_inverse").size());
        return result(f.fn(to_host(X), n, a_[kW]), "fr_inverse");
    }

    FrMatrix fr_square(Index nu, Index ny) override {
        const Found f = routine("fr_square");
        // Our fr_square returns real bounds, while the interface wants one matrix type for all of
        // these results, hence the cast to complex.
        if (f.ours) return loops::fr_square(bounds(a_[kBND], "fr_square"), nu, ny).cast<std::complex<double>>();
        return result(f.fn(a_[kBND], nu, ny), "fr_square");
    }

    FrMatrix fr_eig(const FrMatrix& X, Index n) override {
        const Found f = routine("fr_eig");
        if (f.ours) return loops::fr_eig(X, n, w("fr_eig").size());
        return result(f.fn(to_host(X), n, a_[kW]), "fr_eig");
    }

private:
    // Not cached on purpose of the rule above: a name rebound during a run is seen by the very
    // next call.
    static Found routine(const char* name) { return look_up({kModule, name, kCore}); }

    // The joined string is a temporary that lives until the end of this statement, long enough for
    // complex_matrix to use its characters.
    static FrMatrix result(py::handle obj, const char* fn) {
        return complex_matrix(obj, "loopsim_multi", (std::string("the result of ") + fn).c_str());
    }

    // The grid as the first of our routines to read it reads it (the rule is the same for all).
    const VectorXd& w(const char* fn) {
        // Only the first read can fail, so fn matters for that error message alone; later calls
        // return the same vector whatever name they pass.
        if (!w_) w_ = grid(a_[kW], fn);
        return *w_;
    }

    const Args& a_;
    py::object B_, D_;  // B and D cut to the loops' inputs
    // These three stay empty until one of our own routines needs them, so with replacements in
    // place the conversion may never happen. A Services object serves a single call, so they
    // cannot go stale.
    std::optional<vqcommon::StateSpace> model_;
    std::optional<std::vector<Index>> ords_;
    std::optional<VectorXd> w_;
    py::object denominator_;  // what a replaced ss2armax returned for the loop in hand
};

// --- the arguments read before the split ---------------------------------------------------

loops::MultiLoopInputs inputs(const Args& a, py::object& B, py::object& D) {
    // B and D are in-out: the caller's handles are rebound to the cut versions. The reads follow a
    // fixed order, D.shape, w, Ts, Delayc, ORDS, which decides the error raised when several
    // arguments are bad.
    loops::MultiLoopInputs in;
    const std::vector<py::object> shape = unpack(py::getattr(a[kD], "shape"), 2);
    in.ny = host_index(shape[0]);
    in.nu = host_index(shape[1]);
    // With D of shape (2, 3) the slices are B[:, :2] and D[:, :2], while in.nu stays 3, the full
    // input count. With ny >= nu both objects pass through unchanged.
    if (in.ny < in.nu) {  // the inputs beyond the loops take no part
        const py::tuple cols = py::make_tuple(py::slice(py::none(), py::none(), py::none()),
                                              py::slice(py::none(), py::int_(in.ny), py::none()));
        B = B[cols];
        D = D[cols];
    }
    in.Nw = static_cast<Index>(py::len(a[kW]));

    // The division is done on the host's number before the conversion to double, so a zero Ts
    // meets the host's rule for its type.
    in.Ts_reciprocal = host_float((1 / HostNumber(a[kTs])).object());
    py::array Delayc = real_array(a[kDelayc], "loopsim_multi: Delayc");
    if (Delayc.ndim() > 2) throw ValueError("loopsim_multi: Delayc must be 2-D (one row per loop), got " +
                                            std::to_string(Delayc.ndim()) + " dimensions");
    in.Delayc = to_eigen(Delayc, "Delayc");
    // Recorded separately because the converted matrix no longer tells whether the caller passed a
    // 1-D or a 2-D array.
    in.Delayc_ndim = static_cast<int>(Delayc.ndim());

    // Tested before numpy sees it, since asarray would turn None into an object array and the
    // message would be the general one below.
    if (a[kORDS].is_none()) throw TypeError("loopsim_multi: ORDS must be a sequence of block orders, not None");
    py::array ORDS = np_asarray(a[kORDS]);
    const char kind = dtype_kind(ORDS);
    // numpy's kind codes for boolean, signed, unsigned and floating types. Floats get through this
    // test and are marked by ORDS_integral instead.
    if ((kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f') || ORDS.ndim() != 1)
        throw TypeError("loopsim_multi: ORDS must be a sequence of block orders (whole numbers)");
    in.ORDS_integral = kind != 'f';
    // The length is set for every accepted kind, but the values are filled for whole-number types
    // only: ORDS of [2.0, 1.0] arrives as two zeros with ORDS_integral false.
    in.ORDS.assign(static_cast<std::size_t>(ORDS.size()), 0);
    if (in.ORDS_integral) {
        // Brought to int64 first, so that booleans and narrower integers are copied by the same
        // line.
        const VectorXi64 v = to_eigen_i64(np_asarray(ORDS, "int64"), "ORDS");
        std::copy(v.data(), v.data() + v.size(), in.ORDS.begin());
    }
    return in;
}

py::object loopsim_multi_entry(const Args& a) {
    // Local handles, so that cutting them leaves the argument record as it was. inputs() must run
    // before Services is built, which takes over the cut objects.
    py::object B = a[kB], D = a[kD];
    const loops::MultiLoopInputs in = inputs(a, B, D);
    Services services(a, B, D);
    const loops::MultiLoopResult r = loops::loopsim_multi(in, services);
    // The length of the tuple depends on the exit: six items for a failed setting or a normal end,
    // five for an unstable loop, which has no Robust.
    switch (r.exit) {
        case loops::MultiLoopResult::Exit::Settings:
            return py::make_tuple(py::list(), py::list(), py::list(), py::list(), py::list(), py::str(r.Message));
        case loops::MultiLoopResult::Exit::Unstable:
            return py::make_tuple(to_numpy(r.Y_sp), to_numpy(r.U_sp), to_numpy(r.Y_load), to_numpy(r.U_load),
                                  py::str(r.Message));
        case loops::MultiLoopResult::Exit::Normal: break;
    }
    return py::make_tuple(to_numpy(r.Y_sp), to_numpy(r.U_sp), to_numpy(r.Y_load), to_numpy(r.U_load),
                          to_numpy_1d(r.Robust), py::str(r.Message));
}

}  // namespace

// The names registered here are the ones the Services methods pass to routine(), so renaming one
// means changing both. The number closing a Signature is the count of required arguments.
VELMORAPID_MODULE(loopsim_multi, "velmorapid.loopsim_multi", m) {
    static const Signature misofrq_sig{"misofrq", {"A", "B", "w"}, 3};
    def_function(m, misofrq_sig,
                 "Complex frequency responses B_j(e^-iw) / A(e^-iw) of a one-output model, lag 0 first:\n"
                 "one row per frequency of w, one column per numerator row of B.",
                 &misofrq_entry);
    static const Signature get_sub_sig{"get_sub", {"A", "B", "C", "D", "ORDS", "k"}, 6};
    def_function(m, get_sub_sig,
                 "(Ak, Bk, Ck, Dk): the state-space block of output k (0-based) of the stacked model,\n"
                 "cut out with the block orders ORDS.",
                 &get_sub_entry);
    static const Signature ss2armax_sig{"ss2armax", {"A", "B", "C", "D"}, 4};
    def_function(m, ss2armax_sig,
                 "(A, B): the monic denominator and one numerator row per input (lag 0 first) of a\n"
                 "one-output state-space model.",
                 &ss2armax_entry);
    static const Signature fr_pid_sig{"fr_pid", {"Scd", "Rcd", "w"}, 3};
    def_function(m, fr_pid_sig,
                 "The decentralised controllers Scd[j] / Rcd[j] (lag 0 first) at e^-iw on the diagonal of an\n"
                 "n x n matrix per frequency: len(w) x n*n, element (r, c) in column r*n + c.",
                 &fr_pid_entry);
    static const Signature fr_multiply_sig{"fr_multiply", {"X", "rx", "cx", "Y", "ry", "cy", "w"}, 7};
    def_function(m, fr_multiply_sig,
                 "The product X Y of an rx x cx and a ry x cy matrix at each frequency of w (cx == ry);\n"
                 "one row per frequency, element (r, c) in column r*cols + c.",
                 &fr_multiply_entry);
    static const Signature fr_identity_sig{"fr_identity", {"n", "w"}, 2};
    def_function(m, fr_identity_sig, "The n x n identity at each frequency of w: len(w) x n*n.", &fr_identity_entry);
    static const Signature fr_inverse_sig{"fr_inverse", {"X", "n", "w"}, 3};
    def_function(m, fr_inverse_sig,
                 "The inverse of the n x n matrix at each frequency of w; numpy.linalg.LinAlgError when one\n"
                 "is singular.",
                 &fr_inverse_entry);
    static const Signature fr_square_sig{"fr_square", {"BND", "nu", "ny"}, 3};
    def_function(m, fr_square_sig,
                 "The ny x ny matrix B[r, c] = BND[:, r*nu + c] of the error bounds of an ny x nu model\n"
                 "(one row per frequency): len(BND) x ny*ny.",
                 &fr_square_entry);
    static const Signature fr_eig_sig{"fr_eig", {"X", "n", "w"}, 3};
    def_function(m, fr_eig_sig,
                 "The eigenvalues of the n x n matrix at each frequency of w, len(w) x n, in descending\n"
                 "magnitude (column 0 the spectral radius); NaN where a matrix is not finite.",
                 &fr_eig_entry);
    // Four names but three required: method may be left out.
    static const Signature c2dm2_sig{"c2dm2", {"num", "den", "T", "method"}, 3};
    def_function(m, c2dm2_sig,
                 "(numd, dend): the zero-order-hold discretisation of num(s)/den(s) (descending powers of s)\n"
                 "at the sample time T, rows lag 0 first as long as den; method \"zoh\" only.",
                 &c2dm2_entry);

    static const Signature sig{"loopsim_multi",
                               {"A", "B", "C", "D", "ORDS", "Delayc", "BND", "CV_INT", "PID", "Type", "Ts", "w",
                                "SPLLAG"},
                               13};
    def_function(m, sig,
                 "Closed-loop responses of one PID loop per controlled variable on a stacked state-space\n"
                 "model: per loop k a unit set-point step and a unit load step at its process input with all\n"
                 "loops closed, and the robust-stability curve of the whole system over w.\n"
                 "Returns (Y_sp, U_sp, Y_load, U_load, Robust, Message), the responses 3000 x ny*ny with\n"
                 "column k*ny + j for loop j when loop k steps, Robust the spectral radius of B C (I + G C)^-1;\n"
                 "(Y_sp, U_sp, Y_load, U_load, Message) when a set-point response exceeds 1000 in magnitude\n"
                 "or is not finite; five empty lists and the message when a PID setting fails its check.\n"
                 "The set-point runs read the controller outputs of the current sample as zero (a direct term\n"
                 "acts on the load runs only), and the curve of an integrating CV uses its model without the\n"
                 "integrator. The module's ten routines are looked up here at each use.",
                 &loopsim_multi_entry);
}
