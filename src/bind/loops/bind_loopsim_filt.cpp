// velmorapid.loopsim_filt: closed-loop PID responses with a filtered process value.  The
// checks of the settings answer with their message; everything after them runs under the
// routine's failure guard, which turns an error of the host's general class (Exception)
// into the message "Simulation failed: " and the error's text, returned with the
// responses computed before it.  The arguments are converted in the order in which the
// routine uses them.
#include <string>

#include <pybind11/pybind11.h>

#include "loop_args.hpp"
#include "loops/loopsim_filt.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pyerrors.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

enum { kApc, kBpc, kDelay, kBND, kINT, kPID, kType, kTs, kW, kSPLLAG, kTauf };

}  // namespace

VELMORAPID_MODULE(loopsim_filt, "velmorapid.loopsim_filt", m) {
    static const Signature sig{
        "loopsim_filt", {"Apc", "Bpc", "Delay", "BND", "INT", "PID", "Type", "Ts", "w", "SPLLAG", "Tauf"}, 11};
    def_function(m, sig, nullptr, [](const Args& a) -> py::object {
        const loopargs::CheckedPid pid = loopargs::checked_pid(a[kPID]);
        if (pid.fault) return loopargs::failed_check(pid.fault);

        loops::LoopResponses r;
        try {
            loops::LoopProcess process = loopargs::loop_process(a[kINT], a[kApc], a[kBpc], "loopsim_filt");
            const double Ts = host_float(a[kTs]);
            process.Delay = host_float(a[kDelay]);
            const double Tauf = host_float(a[kTauf]);
            const std::string Type = loopargs::type_text(a[kType]);
            const loops::LoopInputs in =
                loopargs::deferred_inputs(a[kSPLLAG], a[kW], a[kBND], "loopsim_filt");
            loops::loopsim_filt(process, pid.pid.K, pid.pid.Ti, pid.pid.Td, Type, Ts, in, Tauf, r);
        } catch (...) {
            py::error_already_set e = current_host_error();
            if (!e.matches(PyExc_Exception)) throw e;
            r.Message = "Simulation failed: " + py::str(e.value()).cast<std::string>();
        }
        return loopargs::responses(r);
    });
}
