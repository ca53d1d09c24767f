// velmorapid.loopsim_prior: the set-point step response of a loop as it runs today.  The
// host's objects are read at the steps that use them: R for the screening, Y at its
// correlation test, len() and [:N] of the three signals at the cut, the host's division and
// round() for the dead time, plantmodel on the cut host objects (calls::plantmodel, as its
// module function runs), and the dead time as add_dly reads it.
#include <algorithm>
#include <string>

#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "ident/ident_calls.hpp"
#include "loops/loopsim_prior.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pyerrors.hpp"
#include "pynumber.hpp"
#include "vqcommon/vqcommon_args.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

enum { kAc, kBc, kDelayc, kCV_INT, kU, kY, kR, kCVslice, kTident };

const char* const doc =
    "Identify the closed loop from set point R to process value Y of a loop as it runs today and\n"
    "return its response to a unit set-point step.\n"
    "\n"
    "Returns (STPRSP, STPOP, LOADRSP, LOADOP, Message): STPRSP the 3000 x 1 step response with the\n"
    "dead time Delayc (in the time unit of the sample time Tident) in front, or an empty list when\n"
    "the screening of R and Y or the identification ends the call; STPOP, LOADRSP and LOADOP empty\n"
    "lists; Message \"ok\" or the reason. Ac, Bc and CV_INT are accepted and not used; U gives only\n"
    "its number of samples; CVslice holds the excluded sample ranges of the loop's variable.\n";

// A signal as float64 values in C order, kept in `held` (no copy of an array that has that
// layout already), and its shape.
loops::ShapedValues shaped_values(py::handle obj, const char* name, py::array& held) {
    const py::array a = real_array(obj, std::string("loopsim_prior: ") + name);
    held = py::module_::import("numpy").attr("ascontiguousarray")(a);
    return {Eigen::Map<const Eigen::VectorXd>(static_cast<const double*>(held.data()), held.size()),
            numeric::Shape(a.shape(), a.shape() + a.ndim())};
}

}  // namespace

VELMORAPID_MODULE(loopsim_prior, "velmorapid.loopsim_prior", m) {
    static const Signature sig{
        "loopsim_prior", {"Ac", "Bc", "Delayc", "CV_INT", "U", "Y", "R", "CVslice", "Tident"}, 9};
    def_function(m, sig, doc, [](const Args& a) -> py::object {
        py::list STPRSP, STPOP, LOADRSP, LOADOP;  // four new, distinct lists
        py::object U = a[kU], Y = a[kY], R = a[kR];
        py::object Delayd;
        py::array R_values, Y_values;

        loops::PriorLoopSteps steps;
        steps.read_Y = [&] { return shaped_values(Y, "Y", Y_values); };
        steps.cut = [&] {
            const py::ssize_t lY = py::len(Y), lR = py::len(R), lU = py::len(U);
            const py::slice first(py::none(), py::int_(std::min({lY, lR, lU})), py::none());
            U = U[first];
            Y = Y[first];
            R = R[first];
        };
        steps.dead_time = [&] { Delayd = round(HostNumber(a[kDelayc]) / HostNumber(a[kTident])).object(); };
        steps.plantmodel = [&] {
            py::list row, Delay, CV_INT;
            row.append(Delayd);
            Delay.append(row);
            CV_INT.append(0);
            const ident::PlantModel pm = calls::plantmodel(R, Y, np_array(Delay), a[kCVslice], CV_INT);
            return vqcommon::StateSpace{pm.A, pm.B, pm.C, pm.D};
        };
        steps.identification_failed = [](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (...) {
                py::error_already_set e = current_host_error();
                if (!e.matches(PyExc_Exception)) throw e;  // interrupt and exit requests pass through
            }
        };
        steps.step_delay = [&] {
            const std::vector<Eigen::Index> d = vqargs::whole_numbers(Delayd, "add_dly", "d");
            return std::vector<long>(d.begin(), d.end());
        };

        const loops::PriorLoopResponse r = loops::loopsim_prior(shaped_values(R, "R", R_values), steps);
        const py::object first = r.STPRSP ? py::object(to_numpy(*r.STPRSP)) : py::object(STPRSP);
        return py::make_tuple(first, STPOP, LOADRSP, LOADOP, py::str(r.Message));
    });
}
