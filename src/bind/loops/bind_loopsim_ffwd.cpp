// velmorapid.loopsim_ffwd: one loop's responses to its measured disturbances with and
// without feed-forward.  The checks answer with four empty lists and their message, in
// their order: the settings, the integrator flags, then the shape of Tau_1, read as
// `ny, nu = Tau_1.shape`.  The arguments are then converted in the order in which the
// routine first uses them; SPLLAG is never read.
#include <string>

#include <pybind11/pybind11.h>

#include "loop_args.hpp"
#include "loops/closed_loop.hpp"
#include "loops/loopsim_ffwd.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pycollab.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

enum { kApc_tn, kBpc_tn, kDelayc, kTau_1, kGain_1, kCV_INT, kPID, kType, kFF, kTs, kSPLLAG };

constexpr const char* kFn = "loopsim_ffwd";

py::tuple failed_check(const char* message) {
    return py::make_tuple(py::list(), py::list(), py::list(), py::list(), py::str(message));
}

Eigen::MatrixXd matrix(py::handle x, const char* name) {
    return to_eigen(real_array(x, std::string(kFn) + ": " + name), name);
}

}  // namespace

VELMORAPID_MODULE(loopsim_ffwd, "velmorapid.loopsim_ffwd", m) {
    static const Signature sig{
        kFn,
        {"Apc_tn", "Bpc_tn", "Delayc", "Tau_1", "Gain_1", "CV_INT", "PID", "Type", "FF", "Ts", "SPLLAG"},
        11};
    def_function(m, sig, nullptr, [](const Args& a) -> py::object {
        const loopargs::PidSettings pid = loopargs::unpack_pid(a[kPID]);
        if (const char* fault = loops::pid_settings_fault(pid.K, pid.Ti, pid.Td)) return failed_check(fault);
        if (loops::has_integrator(loopargs::row(a[kCV_INT], kFn, "CV_INT")))
            return failed_check(loops::kIntegratorMessage);
        const std::vector<py::object> shape = unpack(a[kTau_1].attr("shape"), 2);
        const std::int64_t ny = host_index(shape[0]), nu = host_index(shape[1]);
        if (const char* fault = loops::feedforward_shape_fault(ny, nu)) return failed_check(fault);

        const double Ts = host_float(a[kTs]);
        loops::FeedforwardModels models;
        models.Delayc = loopargs::row(a[kDelayc], kFn, "Delayc");
        models.Gain_1 = loopargs::row(a[kGain_1], kFn, "Gain_1");
        models.Tau_1 = matrix(a[kTau_1], "Tau_1");
        models.FF = matrix(a[kFF], "FF");
        models.Bpc_tn = loopargs::row(a[kBpc_tn], kFn, "Bpc_tn");
        models.Apc_tn = loopargs::row(a[kApc_tn], kFn, "Apc_tn");
        const std::string Type = loopargs::type_text(a[kType]);
        const loops::FeedforwardResponses r =
            loops::loopsim_ffwd(models, ny, nu - ny, pid.K, pid.Ti, pid.Td, Type, Ts);
        return py::make_tuple(to_numpy(r.Yff), to_numpy(r.Uff), to_numpy(r.Yff0), to_numpy(r.Uff0),
                              py::str(r.Message));
    });
}
