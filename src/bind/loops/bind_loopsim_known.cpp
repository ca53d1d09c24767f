// velmorapid.loopsim_known: closed-loop PID responses on a known model, with the model's
// own step and frequency responses.  A failed check of the settings returns six None; an
// unstable one-degree-of-freedom loop returns the message text alone.  The arguments are
// converted in the order in which the routine first uses them (SPLLAG by the Foxboro
// types only).
#include <string>

#include <pybind11/pybind11.h>

#include "loop_args.hpp"
#include "loops/loopsim_known.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "vqcommon/vqcommon_args.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

enum { kApc, kBpc, kDelay, kINT, kPID, kType, kTs, kW, kSPLLAG };

Eigen::VectorXd row(py::handle x, const char* name) { return loopargs::row(x, "loopsim_known", name); }

}  // namespace

VELMORAPID_MODULE(loopsim_known, "velmorapid.loopsim_known", m) {
    static const Signature sig{
        "loopsim_known", {"Apc", "Bpc", "Delay", "INT", "PID", "Type", "Ts", "w", "SPLLAG"}, 9};
    def_function(m, sig, nullptr, [](const Args& a) -> py::object {
        const loopargs::CheckedPid pid = loopargs::checked_pid(a[kPID]);
        if (pid.fault) return loopargs::nones(6);

        loops::LoopProcess process;
        process.Delay = host_float(a[kDelay]);
        const double Ts = host_float(a[kTs]);
        process.Bpc = row(a[kBpc], "Bpc");
        process.Apc = row(a[kApc], "Apc");
        const Eigen::VectorXd w = row(a[kW], "w");
        process.integrating = loopargs::integrating(a[kINT]);
        const std::string Type = loopargs::type_text(a[kType]);
        const loops::KnownModelResponses r = loops::loopsim_known(
            process, pid.pid.K, pid.pid.Ti, pid.pid.Td, Type, Ts, w, [&] { return host_float(a[kSPLLAG]); });
        if (r.set_point_unstable) return py::str(loops::kUnstableMessage);
        return py::make_tuple(loopargs::optional_array(r.Ysp), loopargs::optional_array(r.Usp),
                              loopargs::optional_array(r.Yld), loopargs::optional_array(r.Uld),
                              to_numpy_1d(r.StepRes), vqargs::bode_result(r.FreqRes));
    });
}
