// velmorapid.tuning_facade: the front door.  identify runs the single-loop identification and
// copies its results into a dictionary of texts, whole numbers, floats and lists of floats;
// pidTuning designs settings for a DCS block, converts and writes them in the block's terms and
// simulates the loop; three small routines serve the host.  The collaborators are the module's
// attributes DcsForms, loopmodel, settings_design, form_switch and loopsim, each read when its
// step comes and called through the host with the documented arguments, so that a replaced one
// takes effect.  Arguments are converted by the host's own int(), float(), numpy.array, truth
// tests, comparisons, slicing and item access; nothing is caught.
#include <array>
#include <vector>

#include <pybind11/pybind11.h>

#include "module.hpp"
#include "numeric/pyindex.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pycollab.hpp"
#include "pynumber.hpp"
#include "tuning/front_door.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;
using namespace pybind11::literals;

namespace {

constexpr const char* kModule = "velmorapid.tuning_facade";
// These constants hold names, not functions. The function behind a name is fetched by current() at
// the moment of the call.
const Collaborator kDcsForms{kModule, "DcsForms", "dcs_forms"};
const Collaborator kLoopmodel{kModule, "loopmodel", "loopmodel"};
const Collaborator kSettingsDesign{kModule, "settings_design", "settings_design"};
const Collaborator kFormSwitch{kModule, "form_switch", "form_switch"};
const Collaborator kLoopsim{kModule, "loopsim", "loopsim"};

// What the module's name holds at this moment.
py::object current(const Collaborator& c) { return look_up(c).fn; }

// obj[i] by the container's own item access.
py::object at(py::handle obj, long i) { return obj[py::int_(i)]; }

// A failed insertion leaves a Python error set, which is passed on as a C++ exception. Setting a
// key that is already there replaces its value and keeps its place in the order, which identify
// relies on.
void set(py::dict& d, const char* key, py::handle value) {
    if (PyDict_SetItem(d.ptr(), constant_str(key).ptr(), value.ptr()) < 0) throw py::error_already_set();
}

// --- is_controller_interactive, resample_data, calc_tcl ------------------------------------

const char* const interactive_doc =
    "True when the PID type or form name controllertype denotes an interacting form: its\n"
    "lower-case text does not contain \"nonint\".";

// The search is for a substring of the lower-case text: "NonInt PI" gives False, while "int" and
// an empty text give True. An object without lower() raises AttributeError.
py::object is_controller_interactive(const Args& a) {
    const py::object lowered = a[0].attr("lower")();
    // The result is 1 for found, 0 for not found and -1 for a Python error, so the error has to be
    // sorted out before the 0 is read as "interacting".
    const int r = PySequence_Contains(lowered.ptr(), constant_str("nonint").ptr());
    if (r < 0) throw py::error_already_set();
    return py::bool_(r == 0);
}

const char* const resample_doc =
    "A new list of the elements of data at positions 0, sample, 2*sample, ... below len(data)\n"
    "(one pass per element of data, a position by the container's own item access).";

py::object resample_data(const Args& a) {
    const py::object data = a[0], sample = a[1];
    py::list out;
    HostNumber position = HostNumber::literal(0);
    // The number of passes is fixed at the start by the length of data, which ends the loop for
    // whatever sample is given. Five elements with sample 2 give positions 0, 2 and 4; the last
    // two passes, at 6 and 8, append nothing. A sample of 0 appends element 0 five times.
    for (std::size_t pass = 0, n = py::len(data); pass < n; ++pass) {
        if (host_compare(position.object(), py::int_(py::len(data)), Py_LT)) out.append(data[position.object()]);
        // The position moves on by Python addition and takes the type that gives. With a float
        // sample the second position is a float, which a list refuses as an index.
        position = position + HostNumber(sample);
    }
    return out;
}

const char* const calc_tcl_doc =
    "The closed-loop reference time constant Tcl, a float: delay + k*tau, times 10 for an\n"
    "integrating process (integral true).\n"
    "\n"
    "tau is the model's sum of time constants: apc[-2] for a row of 3 or more coefficients\n"
    "(T1 + T2 of [T1*T2, T1 + T2, 1]), apc[0] otherwise (T of [T, 1]).  k by speed: 0 medium\n"
    "1.2, 1 fast 0.6, -1 slow 3.0; any other value counts as slow.";

// For apc [6, 5, 1], delay 2 and speed 1, tau is 5 and the result 2 + 0.6*5 = 5.0; with integral
// true it is 50.0.
py::object calc_tcl(const Args& a) {
    const py::object apc = a[0];
    // The index -2 counts from the end by the container's own access, so it finds the coefficient
    // of s in a row of three or more. An empty apc raises on index 0.
    const HostNumber tau(at(apc, py::len(apc) >= 3 ? -2 : 0));
    // The starting value is what remains when no speed code matches, so an unknown speed is not an
    // error.
    double k = tuning::kOtherSpeedFactor;
    // Codes are compared by Python equality, so 1.0 selects the same factor as 1, and the first
    // match ends the search.
    for (const tuning::SpeedCode& s : tuning::kSpeedCodes)
        if (host_equals(a[3], s.code)) {
            k = s.factor;
            break;
        }
    const HostNumber lag = k * tau;
    HostNumber tcl = HostNumber(a[1]) + lag;
    // The factor applies to the whole sum, delay included, and so must come after the addition.
    if (host_bool(a[2])) tcl = tcl * tuning::kIntegratingTclFactor;
    return float_of(tcl.object());
}

// --- identify -------------------------------------------------------------------------------

const char* const identify_doc =
    "Identify the process of one loop from its OP and PV samples; a dictionary of plain values.\n"
    "\n"
    "op, pv: the samples (lists, nested lists or arrays), read row by row as one column each\n"
    "slice: the loop's excluded ranges [first, last], 1-based; [-1, -1] excludes nothing\n"
    "integral: 1 for an integrating process, 0 otherwise (the host's int())\n"
    "delay: dead time in time units; negative to have it estimated\n"
    "sampletime: sample time (the host's int(), so it is cut to a whole number)\n"
    "oneStOrder: true reports the first-order model, false the full one\n"
    "\n"
    "Keys, always in this order: grade, msg, integral, sampletime, op, pv, delay, apc, bpc,\n"
    "stp, frq, w, bnd, sim, error.  When msg is not \"OK\" the model entries keep their\n"
    "initial values (delay -1, empty lists, error 0.0).  Every call records the\n"
    "identification's call in export/debug.";

// Positions in identify's signature; both lists must keep the same order.
enum { kOp, kPv, kSlice, kIntegral, kDelay, kSampletime, kOneStOrder };

// The twenty results of the identification, by position.
enum {
    // The order must be that of the tuple loopmodel returns, since results are picked by position
    // alone. A name added in the middle shifts those after it, and kLoopmodelResults, here 20, is
    // the length demanded when unpacking. The names ending in 1 from rApc1 to rYerror1 belong to
    // the first-order model.
    rApc, rBpc, rDelayc, rSTP, rFRQ, rBND, rGrade, rW, rApc_tn, rBpc_tn, rYsim, rYerror,
    rApc1, rBpc1, rSTP1, rFRQ1, rBND1, rYsim1, rYerror1, rMessage, kLoopmodelResults
};

// A float64 column of N x 1, as numpy.array(x, dtype=float64).reshape(-1, 1).
py::object column(py::handle x) { return np_array(x, "float64").attr("reshape")(-1, 1); }

// Reads the error entry as a list of floats and takes its first. The array_index call is there for
// its range check: without it an empty list would reach values[0].
py::object first_value(py::handle x, const char* what) {
    const py::list values = float_list(x, what);
    numeric::array_index(0, static_cast<std::int64_t>(values.size()));
    return values[0];
}

py::object identify(const Args& a) {
    // Both int() conversions run before anything else, so a bad value ends the call before the
    // identification starts. A sampletime of 2.7 becomes 2, which is both what is reported and, as
    // 2.0, what the identification gets.
    const py::int_ integral = int_of(a[kIntegral]);
    const py::int_ sampletime = int_of(a[kSampletime]);

    // The dictionary is filled completely before the identification. That fixes the order of the
    // keys and supplies the values that remain when no model is found; later set calls just
    // replace values.
    py::dict r;
    set(r, "grade", constant_str(""));
    set(r, "msg", constant_str("NA"));
    set(r, "integral", integral);
    set(r, "sampletime", sampletime);
    // A new list is made in each pass, so the two keys do not share one object.
    for (const char* key : {"op", "pv"}) set(r, key, py::list());
    set(r, "delay", py::int_(-1));
    for (const char* key : {"apc", "bpc", "stp", "frq", "w", "bnd", "sim"}) set(r, key, py::list());
    set(r, "error", py::float_(0.0));

    const py::object OP = column(a[kOp]);
    const py::object PV = column(a[kPv]);
    // loopmodel takes these per controlled variable, so the single loop's values are wrapped in
    // lists of one: a slice of [-1, -1] is passed as [[-1, -1]].
    py::list CV_INT, CVslice;
    CV_INT.append(integral);
    CVslice.append(a[kSlice]);
    // The delay is handed over as the caller gave it, so a negative value keeps its meaning of
    // "estimate".
    const py::object found = current(kLoopmodel)(OP, PV, a[kDelay], CV_INT, CVslice, float_of(sampletime),
                                                 "export_file"_a = true);
    const std::vector<py::object> res = unpack(found, kLoopmodelResults);

    set(r, "grade", str_of(res[rGrade]));
    set(r, "msg", str_of(res[rMessage]));
    set(r, "op", float_list(OP, "identify: OP"));
    set(r, "pv", float_list(PV, "identify: PV"));
    // grade, msg, op and pv are already updated at this point, whatever the message. The model
    // entries are touched just for an OK result, as the positions read below hold a usable model
    // only then.
    if (host_equals(res[rMessage], constant_str(tuning::kOK))) {
        set(r, "delay", int_of(res[rDelayc]));
        set(r, "w", float_list(res[rW], "identify: w"));
        // The choice is read once, so that all the model entries and the error come from the same
        // model. The delay and w have one position each and serve both.
        const bool first = host_bool(a[kOneStOrder]);
        // Pairs each key with the position of its source: with oneStOrder true "apc" is read from
        // position 12, otherwise from position 0.
        const std::array<std::pair<const char*, int>, 6> model{{{"apc", first ? rApc1 : rApc},
                                                                {"bpc", first ? rBpc1 : rBpc},
                                                                {"stp", first ? rSTP1 : rSTP},
                                                                {"frq", first ? rFRQ1 : rFRQ},
                                                                {"bnd", first ? rBND1 : rBND},
                                                                {"sim", first ? rYsim1 : rYsim}}};
        for (const auto& [key, k] : model) set(r, key, float_list(res[k], std::string("identify: ") + key));
        set(r, "error", first_value(res[first ? rYerror1 : rYerror], "identify: error"));
    }
    return r;
}

// --- pidTuning ------------------------------------------------------------------------------

const char* const pid_tuning_doc =
    "PID settings of a DCS block for a process model, and the predicted closed-loop responses.\n"
    "\n"
    "apc, bpc, bnd, w, delay, integral, sampletime: the model as identify reports it (an empty\n"
    "    bnd or w: a bound of 0 on 75 frequencies from 0 to pi rad/sample)\n"
    "tcl: closed-loop reference time constant (calc_tcl)\n"
    "oprange, sprange: ranges of the controller output and of the set point\n"
    "dcstype: the block's display name (DcsForms); piOnly: true shows PI settings only\n"
    "\n"
    "Settings from settings_design (set-point response), converted to the interacting form by\n"
    "form_switch, written by DcsForms.calculate and simulated by loopsim under the block's PID\n"
    "type.  The dictionary holds msg, and when msg is \"OK\": usp, uld, robust, newloadres,\n"
    "newres (the responses, cut to min(15*tcl, 1000) samples; robust whole), p, i, d, pname,\n"
    "iname, dname, latex and the rest of the block's dictionary.  Every call records the\n"
    "calls of settings_design and loopsim in export/debug.";

// Positions in pidTuning's signature. Delay, integral and sampletime carry a T because kDelay,
// kIntegral and kSampletime are already enumerators of this namespace, with other values.
enum { kApc, kBpc, kBnd, kW, kTDelay, kTIntegral, kTSampletime, kTcl, kOprange, kSprange, kDcstype, kPiOnly };

// The simulation's results, by position.
enum { sYsp, sUsp, sYld, sUld, sRobust, sMessage, kLoopsimResults };

// samples 0 .. stop - 1 of a response, by the host's slicing, as a list of floats.
py::list head(py::handle response, py::handle stop, const char* what) {
    // Python slicing does not fail on a stop beyond the end: a response shorter than stop is
    // returned whole, and a stop of 0 gives an empty list.
    return float_list(py::object(response[py::slice(py::none(), stop, py::none())]), what);
}

py::object pid_tuning(const Args& a) {
    const py::object dcstype = a[kDcstype];
    // One instance serves both the type lookup and the later calculate. Asking for the type first
    // makes an unknown block name raise before any settings are designed or recorded.
    const py::object forms = current(kDcsForms)();
    const py::object controllertype = forms.attr("get_controller_type")(dcstype);

    py::object w = a[kW], bnd = a[kBnd];
    // Both are replaced when either is empty, even if the other was given, because bound and
    // frequency lists must match point by point.
    if (!host_bool(w) || !host_bool(bnd)) {
        bnd = float_list(Eigen::VectorXd::Zero(tuning::kDefaultGridPoints));
        w = float_list(tuning::default_grid());
    }

    // The order differs from pidTuning's own: tcl comes before sampletime, which fills the place
    // of Ts.
    const py::object settings = current(kSettingsDesign)(a[kApc], a[kBpc], a[kTDelay], a[kTIntegral], a[kTcl],
                                                         a[kTSampletime], "export_file"_a = true);
    // Element 0 is the set-point design; the load design is unpacked but not used further.
    const py::object pids_nonint = unpack(settings, 2)[0];
    const py::object pids_int = current(kFormSwitch)(pids_nonint, constant_str("nonint"));
    // The interacting triple goes first and the non-interacting one second, as calculate has it;
    // swapping them would put wrong numbers into the block's texts without an error.
    const py::object pid_ret =
        forms.attr("calculate")(dcstype, at(pids_int, 0), at(pids_int, 1), at(pids_int, 2),
                                at(pids_nonint, 0), at(pids_nonint, 1), at(pids_nonint, 2), a[kOprange],
                                a[kSprange], a[kPiOnly], constant_str(tuning::kFrontDoorTimeUnit));
    // The simulation gets the numeric interacting settings, not the formatted texts of pid_ret.
    const py::object simulated =
        current(kLoopsim)(a[kApc], a[kBpc], a[kTDelay], bnd, a[kTIntegral], pids_int, controllertype,
                          a[kTSampletime], w, tuning::kFrontDoorSPLLAG, "export_file"_a = true);
    const std::vector<py::object> sim = unpack(simulated, kLoopsimResults);

    py::dict r;
    const py::str msg = str_of(sim[sMessage]);
    set(r, "msg", msg);
    // A simulation that does not report OK returns a dictionary holding msg alone; the block's
    // texts, though already computed, are left out.
    if (host_compare(sim[sMessage], constant_str(tuning::kOK), Py_NE)) return r;

    // With tcl 20 the responses are cut to 15*20 = 300 samples; with tcl 100 the product 1500
    // exceeds the cap and 1000 is used. int() drops a fraction, so tcl 2.5 gives 37.
    const HostNumber samples = tuning::kSamplesPerTcl * HostNumber(a[kTcl]);
    const HostNumber cap = HostNumber::literal(tuning::kResponseCap);
    const py::int_ stop = int_of((cap < samples ? cap : samples).object());

    set(r, "usp", head(sim[sUsp], stop, "pidTuning: Usp"));
    set(r, "uld", head(sim[sUld], stop, "pidTuning: Uld"));
    set(r, "robust", float_list(sim[sRobust], "pidTuning: Robust"));
    set(r, "newloadres", head(sim[sYld], stop, "pidTuning: Yld"));
    set(r, "newres", head(sim[sYsp], stop, "pidTuning: Ysp"));
    // p, i and d thus hold the block's value texts, such as a number with its unit, and not
    // numbers. A key missing from pid_ret raises KeyError.
    for (const auto& [key, from] : {std::pair{"p", "pv"}, {"i", "iv"}, {"d", "dv"}, {"pname", "pname"},
                                    {"iname", "iname"}, {"dname", "dname"}, {"latex", "latex"}})
        set(r, key, py::object(pid_ret[constant_str(from)]));
    // Coming last, the block's own entries win over equal keys set above, and add the rest, such
    // as pidstr and the block's extra keys.
    r.attr("update")(pid_ret);
    return r;
}

}  // namespace

// The names and their order in these signatures are what Python callers see and what the positions
// used in the functions above refer to.
VELMORAPID_MODULE(tuning_facade, "velmorapid.tuning_facade", m) {
    static const Signature interactive_sig{"is_controller_interactive", {"controllertype"}};
    static const Signature resample_sig{"resample_data", {"data", "sample"}};
    static const Signature calc_tcl_sig{"calc_tcl", {"apc", "delay", "integral", "speed"}};
    static const Signature identify_sig{
        "identify", {"op", "pv", "slice", "integral", "delay", "sampletime", "oneStOrder"}};
    static const Signature pid_tuning_sig{"pidTuning",
                                          {"apc", "bpc", "bnd", "w", "delay", "integral", "sampletime", "tcl",
                                           "oprange", "sprange", "dcstype", "piOnly"}};
    def_function(m, interactive_sig, interactive_doc, is_controller_interactive);
    def_function(m, resample_sig, resample_doc, resample_data);
    def_function(m, calc_tcl_sig, calc_tcl_doc, calc_tcl);
    def_function(m, identify_sig, identify_doc, identify);
    // Python callers reach this function as pidTuning, the name in its signature, not by its C++
    // name.
    def_function(m, pid_tuning_sig, pid_tuning_doc, pid_tuning);
}
