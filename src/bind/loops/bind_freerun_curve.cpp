// velmorapid.freerun_curve: the open-loop response of a model in the identification result
// form.  The dictionary is built first, with the host's int() of integral, sampletime and
// Delayc; the checks use the host's len, indexing and comparisons; the computation uses
// the sample time as passed, and the printed line holds the host's text of each value.
#include <string>

#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "loops/freerun_curve.hpp"
#include "numeric/zeros.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pynumber.hpp"
#include "vqcommon/vqcommon_args.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

enum { kApc, kBpc, kDelayc, kIntegral, kSampletime };

const char* const doc =
    "Open-loop step and frequency response of a first- or second-order model Bpc/Apc with\n"
    "dead time Delayc, in the identification result form.\n"
    "\n"
    "Returns the dictionary with the keys grade, msg, integral, sampletime, op, pv, delay,\n"
    "apc, bpc, stp, frq, w, bnd, sim and error: on success msg is 'OK', stp the 3000-sample\n"
    "unit-step response, w 75 frequencies from pi*1e-4 to pi rad/sample and frq the magnitude\n"
    "of the frequency response on them; a refused model leaves its reason in msg.\n";

// The first check that the model fails, or nullptr.
const char* refused(const Args& a) {
    const py::ssize_t n = py::len(a[kApc]);
    if (n != static_cast<py::ssize_t>(py::len(a[kBpc]))) return "length of Apc and Bpc must be equal";
    if (n > 3) return "Apc and Bpc must be 2nd order or less";
    if (n == 3 && host_equals(a[kIntegral], 1)) return "integral not supported for 2nd order system";
    if (host_not_equals(a[kBpc][py::int_(0)], py::float_(0.0))) return "Bpc[0] must be 0.0";
    return nullptr;
}

// int(numpy.floor(Delayc / sampletime)): the length of the pad.
Eigen::Index pad_length(const py::object& Delayc, const py::object& sampletime) {
    return host_index(to_int(floor(HostNumber(Delayc) / HostNumber(sampletime))).object());
}

}  // namespace

VELMORAPID_MODULE(freerun_curve, "velmorapid.freerun_curve", m) {
    static const Signature sig{"freerun_curve", {"Apc", "Bpc", "Delayc", "integral", "sampletime"}, 5};
    def_function(m, sig, doc, [](const Args& a) -> py::object {
        py::dict result;
        result["grade"] = "B";
        result["msg"] = "NA";
        result["integral"] = to_int(HostNumber(a[kIntegral])).object();
        result["sampletime"] = to_int(HostNumber(a[kSampletime])).object();
        result["op"] = py::list();
        result["pv"] = py::list();
        result["delay"] = to_int(HostNumber(a[kDelayc])).object();
        result["apc"] = a[kApc];
        result["bpc"] = a[kBpc];
        result["stp"] = py::list();
        result["frq"] = py::list();
        result["w"] = py::list();
        result["bnd"] = py::list();
        result["sim"] = py::list();
        result["error"] = 0.0;
        if (const char* message = refused(a)) {
            result["msg"] = message;
            return std::move(result);
        }

        // Bpc from its first nonzero entry (c2dm2 drops leading zeros), held at sampletime
        const Eigen::VectorXd num = vqargs::coef_row(a[kBpc], "freerun_curve", "Bpc");
        const Eigen::VectorXd den = vqargs::coef_row(a[kApc], "freerun_curve", "Apc");
        const double T = vqargs::number(a[kSampletime], "freerun_curve", "sampletime");
        // cont2discrete holds at a zero sample time without complaint: the dead time's
        // division by it is then the first step that fails, with the host's error
        if (T == 0.0) pad_length(a[kDelayc], a[kSampletime]);
        const vqcommon::DiscreteTF model = loops::freerun_zoh(num, den, T);

        // Bd: numpy.zeros(Delayd), then the discrete numerator
        const Eigen::Index Delayd = pad_length(a[kDelayc], a[kSampletime]);
        const Eigen::VectorXd pad = numeric::zeros<Eigen::VectorXd>(Delayd, 1);
        Eigen::VectorXd Bd(pad.size() + model.b.size());
        Bd << pad, model.b;

        const py::module_ np = py::module_::import("numpy");
        const py::array w = np.attr("logspace")(-4, 0, 75) * np.attr("pi");
        const loops::FreeRun r = loops::freerun_curve(model, Delayd, to_eigen_flat(w));
        const std::string line = "Bd = " + py::str(to_numpy_1d(Bd)).cast<std::string>() + ", Ad = " +
                                 py::str(to_numpy_1d(model.a)).cast<std::string>() + ", dt = " +
                                 py::str(a[kSampletime]).cast<std::string>();
        py::module_::import("builtins").attr("print")(line);

        result["stp"] = float_list(r.stp);
        result["frq"] = float_list(r.frq);
        result["w"] = w.attr("tolist")();
        result["msg"] = "OK";
        return std::move(result);
    });
}
