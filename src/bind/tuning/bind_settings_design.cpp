// velmorapid.settings_design: the set-point and load settings of one loop, the front door's
// settings module.  With a true export_file the call is recorded first; then the arguments
// are converted in their order (Ts is recorded and not read).
#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pyrecord.hpp"
#include "tuning/settings_design.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

const char* const doc =
    "PID settings of one loop for a set-point step and for a load disturbance.\n"
    "\n"
    "[PID_sp, PID_load] = settings_design(Apc, Bpc, Delayc, CV_INT, Tcl, Ts, export_file=False)\n"
    "\n"
    "Apc: model denominator in descending powers of s, integrator excluded: [T, 1] for a\n"
    "    first-order model, [a2, a1, a0] for a second-order one\n"
    "Bpc: model numerator, aligned with Apc at its constant term ([0, Kp] or [Kp] over [T, 1])\n"
    "Delayc: dead time of the model in time units (0 allowed)\n"
    "CV_INT: 1 for an integrating process (first-order models only), 0 otherwise\n"
    "Tcl: closed-loop reference time constant in time units, at least 0\n"
    "Ts: sample time (not used: the settings are continuous-time)\n"
    "export_file: true records the call in export/debug first\n"
    "PID_sp, PID_load: non-interacting settings [K, Ti, Td], lists of three floats, by the\n"
    "    one-loop rule of multiloop_settings (a negative K for a reverse-acting process)\n"
    "\n"
    "ValueError for a model the rule cannot tune, a CV_INT other than 0 or 1, a Tcl that is\n"
    "negative or not finite, and settings that are not finite, a K of 0 or a Ti not above 0.";

// Positions in the order of the signature below; the two must change together. kExportFile is 6,
// the first position after the required arguments.
enum { kApc, kBpc, kDelayc, kCV_INT, kTcl, kTs, kExportFile };

// Flattens the argument to one coefficient vector, so its order of elements is what the rule sees.
// The name ends up in the error text, to tell Apc from Bpc.
Eigen::VectorXd row(py::handle x, const char* name) {
    return to_eigen_flat(real_array(x, std::string("settings_design: ") + name));
}

// CV_INT as the rule reads a flag: the host's == 0 and == 1.
bool integrating_flag(py::handle x) {
    // Python equality decides, so False and 0.0 count as 0, and True and 1.0 count as 1. Values
    // such as 2 or 0.5 fall through to the error instead of being read as true.
    if (host_equals(x, 0)) return false;
    if (host_equals(x, 1)) return true;
    throw ValueError("settings_design: CV_INT must be 0 or 1");
}

// Fixes the order K, Ti, Td of the returned list, which callers index by position.
py::list triple(const tuning::PidTriple& t) { return float_list(Eigen::Vector3d(t.K, t.Ti, t.Td)); }

}  // namespace

VELMORAPID_MODULE(settings_design, "velmorapid.settings_design", m) {
    static const Signature sig{"settings_design", {"Apc", "Bpc", "Delayc", "CV_INT", "Tcl", "Ts", "export_file"}, 6};
    def_function(m, sig, doc, [](const Args& a) -> py::object {
        // Recording comes before the conversions, so a call whose arguments fail below is still on
        // record.
        if (a.given(kExportFile) && host_bool(a[kExportFile])) record_call("velmorapid.settings_design", sig, a, 6);
        // The order of these conversions decides which error a caller sees when several arguments
        // are bad: a faulty Apc is reported before a faulty Bpc, and Tcl comes last.
        const Eigen::VectorXd Apc = row(a[kApc], "Apc");
        const Eigen::VectorXd Bpc = row(a[kBpc], "Bpc");
        const double theta = host_float(a[kDelayc]);
        const bool integrating = integrating_flag(a[kCV_INT]);
        const double Tcl = host_float(a[kTcl]);
        // One call yields both sets of settings; if it throws, no tuple is returned, not even a
        // partial one.
        const tuning::LoopSettings s = tuning::settings_design(Apc, Bpc, theta, integrating, Tcl);
        // The set-point settings must stay first: pidTuning of tuning_facade takes element 0 as
        // its design.
        return py::make_tuple(triple(s.sp), triple(s.load));
    });
}
