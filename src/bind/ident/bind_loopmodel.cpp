// velmorapid.loopmodel: the call record first (when asked for), then the procedure of ident::loopmodel with
// its callees read from the module's namespace at each call: mv_screen, segment_pick, deadtime_est,
// plantmodel, reduce_ct and the utilities c2dm2, misofrq, hipass, add_dly, dsssim.  While a name holds our
// own function its C++ runs directly, on the caller's objects as the function itself reads them; a
// replacement is called with the objects the routine passes and its results are read as the routine reads
// them.  The host's semantics are kept on the caller's objects: Delayc_in < 0, round(Delayc_in / Tident)
// + 1, Delayc == 0, 0.4 * Tident, CV_INT[0] == 1, 1 / Tident, and the handed-out Delayc is the caller's
// object or reduce_ct's element.  The one handler catches what the dead-time search raises of the host's
// Exception class.
#include <optional>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "ident/loopmodel.hpp"
#include "ident_calls.hpp"
#include "loops/loop_args.hpp"
#include "module.hpp"
#include "numeric/npstats.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pycollab.hpp"
#include "pynumber.hpp"
#include "pyrecord.hpp"
#include "segment_args.hpp"
#include "vqcommon/filters.hpp"
#include "vqcommon/freqresp.hpp"
#include "vqcommon/polynomials.hpp"
#include "vqcommon/statespace.hpp"
#include "vqcommon/vqcommon_args.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;
using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// Runs the loop identification as a set of callbacks: the core asks Services for each step, and
// Services answers with the C++ routine or with whatever Python function now stands under that
// name. Intermediate Python objects stay in Services, so the steps depend on order. dead_time sets
// the delay that plantmodel and reduce_ct read, plantmodel sets the model and grid used
// afterwards, and dead_time_out settles the delay that is handed out. The result is packed into a
// 20-item tuple whether or not a model was obtained.
constexpr const char* kModule = "velmorapid.loopmodel";
constexpr const char* kFn = "loopmodel";

// These values index the argument list, so their order must match the names in
// loopmodel_signature.
enum { kU, kY, kDelayc_in, kCV_INT, kCVslice, kTident, kExportFile };
constexpr std::size_t kRecorded = 6;  // every argument but export_file

// Indexing is done in Python, so the element keeps its own type and can be handed out or compared
// as the host would.
py::object element00(py::handle M) { return M[py::make_tuple(0, 0)]; }

// A signal a replaced routine returned, samples down the rows (1-D: one column).
MatrixXd returned_signal(py::handle obj, const char* what) {
    // The joined string is a temporary that lives until the end of the full expression, so the
    // c_str() pointer stays valid throughout the call.
    return vqargs::signal(obj, kFn, (std::string("the ") + what).c_str()).x;
}

// An entry of reduce_ct's pair tables, flattened: the one loop has one value.
double single(const VectorXd& v, const char* what) {
    // An empty table is refused as well as one with several values, so v[0] below exists.
    if (v.size() != 1)
        throw ValueError(std::string("loopmodel: ") + what + " from reduce_ct must hold one value (one loop), got " +
                         std::to_string(v.size()));
    return v[0];
}

// obj.flatten() as real numbers.
VectorXd flat(py::handle obj, const char* what) {
    return to_eigen_flat(real_array(obj, std::string("loopmodel: ") + what));
}

// M.flatten() (C order).
VectorXd flat(const MatrixXd& M) { return numeric::c_order(M); }

// Holds a reference to the argument list, not a copy, so an instance must not outlive the call
// that supplied it. Most overrides come in two forms: the core's own routine, called directly, or
// a Python replacement whose results are unpacked by position and converted.
class Services final : public ident::LoopModelServices {
public:
    explicit Services(const Args& a) : a_(a) {}

    bool op_constant() override { return constant(a_[kU]); }
    bool pv_constant() override { return constant(a_[kY]); }

    bool segments_left() override {
        const py::int_ N(py::len(a_[kY]));
        const Found f = routine("segment_pick", "segment_pick");
        // Both forms answer the same question: whether the first of segment_pick's two results has
        // entries over the samples 0 to len(Y).
        if (f.ours) return !calls::segment_pick(a_[kCVslice], py::int_(0), N).empty;
        return py::len(unpack(f.fn(a_[kCVslice], 0, N), 2)[0]) > 0;
    }

    // Settles the delay in samples, and returns false only when a requested search failed. A given
    // delay never runs the search and always counts as found.
    bool dead_time() override {
        bool found = true;
        py::object Delay;
        if (requested_search()) {
            try {
                const Found f = routine("deadtime_est", "deadtime_est");
                if (f.ours)
                    Delay = to_numpy(calls::deadtime_est(a_[kU], a_[kY], a_[kCV_INT], a_[kCVslice]).Delay);
                else
                    Delay = unpack_at_least(f.fn(a_[kU], a_[kY], a_[kCV_INT], a_[kCVslice]), 1)[0];
            } catch (py::error_already_set& e) {
                // KeyboardInterrupt and SystemExit derive from BaseException but not from
                // Exception, so they pass through and still stop the run.
                if (!e.matches(PyExc_Exception)) throw;
                found = false;
            } catch (const std::exception&) {  // every error of the core is one of the host's Exceptions
                found = false;
            }
            // A failed search does not end the identification: it goes on with one sample, and the
            // false return tells the core.
            if (!found) Delay = py::int_(1);
        } else {
            // With Delayc_in = 6 and Tident = 2 this gives round(3) + 1 = 4 samples. For Python
            // floats a half rounds to the even number, so Delayc_in = 5 gives round(2.5) + 1 = 3.
            Delay = (round(host(kDelayc_in) / host(kTident)) + 1).object();
            // Kept in the caller's own units and as the caller's object, while Delay_ counts
            // samples. In the search branch Delayc_ is filled later, by dead_time_out.
            Delayc_ = a_[kDelayc_in];
        }
        // Brings a plain number and an array to the same 1 x 1 shape. This is outside the try
        // block, so a search result with more than one element raises here instead of falling back
        // to one sample.
        Delay_ = py::module_::import("numpy").attr("array")(Delay).attr("reshape")(1, 1);
        return found;
    }

    ident::LoopIdentification plantmodel() override {
        const Found f = routine("plantmodel", "plantmodel");
        // our own as its function returns it: the model's small arrays are then read as a replacement's
        const py::object res = f.ours ? py::object(calls::plantmodel_tuple(calls::plantmodel(
                                            a_[kU], a_[kY], Delay_, a_[kCVslice], a_[kCV_INT])))
                                      : f.fn(a_[kU], a_[kY], Delay_, a_[kCVslice], a_[kCV_INT]);
        // A replacement must return exactly the same 13 items, since they are taken by position
        // from here on.
        const std::vector<py::object> r = unpack(res, 13);
        // The model stays as Python objects because reduce_ct and dsssim may be replacements that
        // expect them unconverted.
        model_ = py::make_tuple(r[0], r[1], r[2], r[3], r[4]);
        Grade_ = r[5];
        w_ = r[8];
        // The core gets the whole grid, whereas misofrq and the caller get only the part that
        // cut_grid slices out.
        return {returned_signal(r[6], "frequency response Gh from plantmodel"),
                returned_signal(r[7], "bound BND from plantmodel"),
                vqargs::values(r[8], kFn, "the grid w from plantmodel")};
    }

    // Needs Delay_ and model_, so dead_time and plantmodel must have run. Besides the returned
    // numbers it leaves the pair's dead time in Delayc_tem_ for dead_time_out.
    ident::LoopReduction reduce_ct() override {
        const Found f = routine("reduce_ct", "reduce_ct");
        const py::tuple m = model_;
        ident::LoopReduction red;
        if (f.ours) {
            const calls::ReduceCtCall c =
                calls::reduce_ct(m[0], m[1], m[2], m[3], m[4], Delay_, a_[kCV_INT], a_[kTident]);
            const ident::ReduceCtResult& r = c.r;
            red.Ac1 = single(flat(r.Ac1), "Ac1"), red.Ac2 = single(flat(r.Ac2), "Ac2");
            red.Bc1 = single(flat(r.Bc1), "Bc1"), red.Bc2 = single(flat(r.Bc2), "Bc2");
            red.DENc_tn = flat(r.DENc_tn), red.NUMc_tn = flat(r.NUMc_tn);
            red.Ac1_1 = single(flat(r.Ac1_1), "Ac1_1"), red.Bc1_1 = single(flat(r.Bc1_1), "Bc1_1");
            // Taken as a Python element, not a double, because it may become the Delayc that the
            // caller receives.
            Delayc_tem_ = element00(c.Delayc);
            red.ORDER = single(flat(r.ORDER), "ORDER");
            red.STP = r.STP, red.STP1 = r.STP1;
        } else {
            // All 14 items must be present, but positions 2 and 5 are not read. The indices below
            // follow the order of the returned tuple, not that of LoopReduction.
            const std::vector<py::object> r =
                unpack(f.fn(m[0], m[1], m[2], m[3], m[4], Delay_, a_[kCV_INT], a_[kTident]), 14);
            const auto one = [](py::handle obj, const char* what) {
                return single(flat(obj, (std::string(what) + " from reduce_ct").c_str()), what);
            };
            red.Ac1 = one(r[0], "Ac1"), red.Ac2 = one(r[1], "Ac2"), red.Bc1 = one(r[3], "Bc1");
            red.Bc2 = one(r[4], "Bc2");
            red.DENc_tn = flat(r[8], "DENc_tn from reduce_ct"), red.NUMc_tn = flat(r[9], "NUMc_tn from reduce_ct");
            red.Ac1_1 = one(r[11], "Ac1_1"), red.Bc1_1 = one(r[12], "Bc1_1");
            Delayc_tem_ = element00(r[6]);
            // Read as element [0, 0], so a replacement must return ORDER as a two-dimensional
            // object; the values read through one() may have another shape if they hold a single
            // number.
            red.ORDER = host_float(element00(r[7]));
            red.STP = returned_signal(r[10], "step response STP from reduce_ct");
            red.STP1 = returned_signal(r[13], "step response STP1 from reduce_ct");
        }
        return red;
    }

    // Also stores the text object that Grade() hands out later, so it has to run before that
    // accessor is used.
    std::string grade() override {
        const py::object g = element00(Grade_);
        // a plain str as it is, anything else (NumPy's str_) through str()
        Grade_text_ = PyUnicode_CheckExact(g.ptr()) ? g : py::module_::import("builtins").attr("str")(g);
        return py::str(Grade_text_).cast<std::string>();
    }

    // Finishes the handed-out dead time and stores it, so it must come before
    // first_order_dead_time and Delayc(). After a search the value is reduce_ct's; otherwise it is
    // the caller's from dead_time.
    double dead_time_out() override {
        if (requested_search()) Delayc_ = Delayc_tem_;
        // Catches a zero from either source. A Delayc_in of 0 is not negative, so it requests no
        // search and arrives here as the caller's zero, which a fraction of the sample time then
        // replaces.
        if (host_equals(Delayc_, 0L)) Delayc_ = (ident::kZeroDeadTimeFactor * host(kTident)).object();
        return host_float(Delayc_);
    }

    Index first_order_dead_time() override {
        // Works on the dead time that dead_time_out settled. With Delayc_ = 6 and Tident = 2 the
        // result is round(3) + 1 = 4; anything that rounds to 0 samples gives 1.
        return static_cast<Index>(host_index(round(HostNumber(Delayc_) / host(kTident)).object())) + 1;
    }

    // One loop has one output, so only the first flag counts, and it must equal 1.
    bool integrating() override { return host_equals(a_[kCV_INT][py::int_(0)], 1L); }

    double sample_time_reciprocal() override { return host_float((1 / host(kTident)).object()); }

    vqcommon::DiscreteTF c2dm2(const VectorXd& num, const VectorXd& den) override {
        const Found f = routine("c2dm2", "vqcommon_filters");
        if (f.ours) return vqcommon::c2dm2(num, den, vqargs::number(a_[kTident], "c2dm2", "T"));
        // A replacement also gets the method name "zoh" as a fourth argument, while the core
        // function is called without one.
        const std::vector<py::object> nd = unpack(f.fn(to_numpy_1d(num), to_numpy_1d(den), a_[kTident], "zoh"), 2);
        return {flat(nd[0], "the numerator from c2dm2"), flat(nd[1], "the denominator from c2dm2")};
    }

    Eigen::MatrixXcd misofrq(const VectorXd& A, const VectorXd& B) override {
        const Found f = routine("misofrq", "vqcommon_filters");
        const py::object w = cut_grid();
        if (f.ours) {
            // The grid is converted on first use and then reused. This relies on w_ staying the
            // same after plantmodel, so a second plantmodel run would need the cached copy reset.
            if (!w_eigen_) w_eigen_ = vqargs::grid(w, "misofrq");
            // B arrives as a column, and the transpose turns it into the single row of a one-input
            // model.
            return vqcommon::misofrq(A, B.transpose(), *w_eigen_);
        }
        return vqargs::complex_matrix(f.fn(to_numpy_1d(A), to_numpy_1d(B), w), kFn, "the result of misofrq");
    }

    MatrixXd op() override { return vqargs::signal(a_[kU], kFn, "U").x; }
    MatrixXd pv() override { return vqargs::signal(a_[kY], kFn, "Y").x; }

    MatrixXd hipass(const MatrixXd& x) override {
        const Found f = routine("hipass", "vqcommon_filters");
        if (f.ours) return vqcommon::hipass(x, ident::kLoopHipassCutoff);
        return returned_signal(f.fn(to_numpy(x), ident::kLoopHipassCutoff), "result of hipass");
    }

    // Takes the second result of segment_pick, where segments_left looks at the first, and uses
    // the N given by the core instead of len(Y).
    std::vector<std::int64_t> selected_samples(Index N) override {
        const Found f = routine("segment_pick", "segment_pick");
        VectorXi64 s;
        if (f.ours) {
            const ident::SegmentSelection sel = calls::segment_pick(a_[kCVslice], py::int_(0), py::int_(N));
            s = sel.SlSampk;
        } else {
            s = segments::sample_numbers(unpack(f.fn(a_[kCVslice], 0, N), 2)[1], kFn, "SlSamp");
        }
        // The two pointers cannot convert to integers, so the braces select the range constructor
        // and copy every sample number.
        return {s.data(), s.data() + s.size()};
    }

    // Uses the stored 1 x 1 array, so a replacement add_dly sees the same object as plantmodel
    // did; the overload below wraps a plain count instead.
    MatrixXd delay_by_dead_time(const MatrixXd& x) override { return add_dly(x, Delay_); }
    MatrixXd delay_by(const MatrixXd& x, Index d) override { return add_dly(x, py::int_(d)); }

    MatrixXd simulate(const MatrixXd& u) override {
        const Found f = routine("dsssim", "vqcommon_ss");
        const py::tuple m = model_;
        if (f.ours) {
            // The state space is built once from model_ and kept for later simulations, under the
            // same condition as the cached grid: the model must not change after plantmodel.
            if (!ss_) ss_ = vqargs::statespace(m[0], m[1], m[2], m[3], "dsssim");
            return vqcommon::dsssim(*ss_, u).Y;
        }
        // Only the first result is used, so a replacement may return more.
        return returned_signal(unpack_at_least(f.fn(m[0], m[1], m[2], m[3], to_numpy(u)), 1)[0], "result of dsssim");
    }

    // These accessors are meaningful only after the core has produced a model. Before plantmodel
    // has run, grid_out would slice an unset object.
    py::object Delayc() const { return Delayc_; }
    py::object Grade() const { return Grade_text_; }
    py::object grid_out() const { return cut_grid(); }

private:
    // The lookup is repeated for every step and never cached, so a name rebound during the run
    // takes effect at the next call.
    static Found routine(const char* name, const char* core) { return look_up({kModule, name, core}); }

    HostNumber host(std::size_t i) const { return HostNumber(a_[i]); }

    // A negative Delayc_in asks for a search. The comparison is made on the caller's object, and
    // both dead_time and dead_time_out depend on its giving the same answer.
    bool requested_search() const { return host_compare(a_[kDelayc_in], py::int_(0), Py_LT); }

    bool constant(py::handle X) {
        const Found f = routine("mv_screen", "mv_screen");
        // The signal counts as constant when mv_screen lists at least one constant column, which
        // is the first of its two results.
        if (f.ours) return !calls::mv_screen(X).ConstIndx.empty();
        return py::len(unpack(f.fn(X), 2)[0]) > 0;
    }

    MatrixXd add_dly(const MatrixXd& x, const py::object& d) {
        const Found f = routine("add_dly", "vqcommon_filters");
        // The core needs whole numbers and converts them here, whereas a replacement receives the
        // delay object untouched.
        if (f.ours) return vqcommon::add_dly(x, whole_numbers(d));
        return returned_signal(f.fn(to_numpy(x), d), "result of add_dly");
    }

    static std::vector<long> whole_numbers(const py::object& d) {
        const std::vector<Index> v = vqargs::whole_numbers(d, "add_dly", "d");
        return {v.begin(), v.end()};
    }

    // w[100:175] of plantmodel's grid
    py::object cut_grid() const {
        // The end index is excluded. On a NumPy array a grid shorter than the range gives fewer
        // points, not an error.
        return w_[py::slice(py::int_(ident::kLoopGridFirst), py::int_(ident::kLoopGridEnd), py::none())];
    }

    const Args& a_;
    py::object Delay_;              // the dead time in samples, a 1 x 1 array
    // Starts as None and is filled by dead_time for a given delay, or by dead_time_out after a
    // search.
    py::object Delayc_ = py::none();  // the handed-out dead time
    py::object Delayc_tem_;         // reduce_ct's dead time of the pair
    py::object model_;              // plantmodel's A, B, C, D, ORDS
    py::object Grade_, w_;
    py::object Grade_text_;
    std::optional<VectorXd> w_eigen_;
    std::optional<vqcommon::StateSpace> ss_;
};

}  // namespace

calls::LoopModelCall calls::loopmodel(const Args& a) {
    // The given() test comes first so that an omitted export_file is never tested for truth.
    // Recording precedes the run, so a call that later fails has already been recorded.
    if (a.given(kExportFile) && host_bool(a[kExportFile])) record_call(kModule, loopmodel_signature(), a, kRecorded);
    Services services(a);
    LoopModelCall c;
    c.r = ident::loopmodel(services);
    // Without a model some of these objects may never have been set, so they are read only when
    // there is one.
    if (c.r.model) c.Delayc = services.Delayc(), c.Grade = services.Grade(), c.w = services.grid_out();
    return c;
}

py::tuple calls::loopmodel_tuple(const LoopModelCall& c) {
    if (!c.r.model) {
        // Nineteen Nones and the message make 20 items, the same length as the full result, so
        // callers can unpack both and find Message last.
        py::list items(loopargs::nones(19));
        items.append(py::str(c.r.Message));
        return py::tuple(items);
    }
    const ident::LoopModel& m = *c.r.model;
    return py::make_tuple(to_numpy_1d(m.Apc), to_numpy_1d(m.Bpc), c.Delayc, to_numpy(m.STP), to_numpy(m.FRQ),
                          to_numpy(m.BND), c.Grade, c.w, to_numpy_1d(m.Apc_tn), to_numpy_1d(m.Bpc_tn),
                          to_numpy(m.Ysim), np_float64(m.Yerror), to_numpy_1d(m.Apc1), to_numpy_1d(m.Bpc1), to_numpy(m.STP1),
                          to_numpy(m.FRQ1), to_numpy(m.BND1), to_numpy(m.Ysim1), np_float64(m.Yerror1), py::str(c.r.Message));
}

const Signature& calls::loopmodel_signature() {
    // Six of the seven names are required and export_file may be left out. The one static object
    // serves both the registration and the call record.
    static const Signature sig{kFn, {"U", "Y", "Delayc_in", "CV_INT", "CVslice", "Tident", "export_file"}, 6};
    return sig;
}

VELMORAPID_MODULE(loopmodel, "loopmodel", m) {
    def_function(m, calls::loopmodel_signature(), nullptr,
                 [](const Args& a) -> py::object { return calls::loopmodel_tuple(calls::loopmodel(a)); });
}
