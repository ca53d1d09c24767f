// velmorapid.ctmodel_eval: a continuous-time model against a loop's logged data.  Each
// argument is read at the step that uses it, by the reader of the routine that the step
// calls: c2dm2's for the model and the sample time, segment_pick's for CVslice, and
// treat_miso's checks for the pretreatment, so that the errors and their order are those
// of the steps.
#include <string>

#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "ident/pretreat.hpp"
#include "ident/pretreat_args.hpp"
#include "ident/segment_args.hpp"
#include "ident/segment_pick.hpp"
#include "loops/ctmodel_eval.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pynumber.hpp"
#include "vqcommon/polynomials.hpp"
#include "vqcommon/vqcommon_args.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

enum { kAc, kBc, kDelayc, kTs, kU, kY, kCV_INT, kCVslice };

const char* const doc =
    "Evaluate a continuous-time model Bc/Ac with dead time Delayc against logged data.\n"
    "\n"
    "Returns (Stepres, Ysim, Yerror): the unit-step response of the model discretised at Ts\n"
    "(3000 samples); its output for the input U, placed at the level of the output Y (an\n"
    "N x 1 column; a flat series of N values, integrated back, when CV_INT is 1); and the fit\n"
    "error in percent over the samples that the first entry of CVslice selects.\n";

// A signal argument: N values, 1-D or an N x 1 column.  The array is float64; its
// dimensions stay the host's for the pretreatment's checks.
py::array one_signal(py::handle obj, const char* name) {
    const std::string what = std::string("ctmodel_eval: ") + name;
    py::array a = real_array(obj, what);
    if (a.ndim() < 1 || a.ndim() > 2 || (a.ndim() == 2 && a.shape(1) != 1))
        throw ValueError(what + " must be one signal: N values down one column");
    return a;
}

}  // namespace

VELMORAPID_MODULE(ctmodel_eval, "velmorapid.ctmodel_eval", m) {
    static const Signature sig{"ctmodel_eval", {"Ac", "Bc", "Delayc", "Ts", "U", "Y", "CV_INT", "CVslice"}, 8};
    def_function(m, sig, doc, [](const Args& a) -> py::object {
        // (Bd, Ad) = c2dm2(Bc, Ac, Ts); Delayd = round(Delayc / Ts)
        const vqargs::ZohArgs zoh = vqargs::c2dm2_args(a[kBc], a[kAc], a[kTs]);
        const vqcommon::DiscreteTF model = vqcommon::c2dm2(zoh.num, zoh.den, zoh.T);
        const double Delayd = host_float(round(HostNumber(a[kDelayc]) / HostNumber(a[kTs])).object());

        // dY = d_data(Y, CV_INT) for an integrating output; then the copies u of U and y of dY
        const bool integrating = host_equals(a[kCV_INT], 1);
        py::array U, Y;
        Eigen::VectorXd dY;
        if (integrating) {
            Y = one_signal(a[kY], "Y");
            const auto flags = vqargs::whole_numbers(a[kCV_INT], "d_data", "CV_INT");
            dY = vqcommon::d_data(to_eigen(Y, "Y"), {flags.begin(), flags.end()}).col(0);
            U = one_signal(a[kU], "U");
        } else {
            U = one_signal(a[kU], "U");
            Y = one_signal(a[kY], "Y");
        }
        // one column of values in memory order (no copy of a contiguous column)
        U = py::module_::import("numpy").attr("ascontiguousarray")(U);
        Y = py::module_::import("numpy").attr("ascontiguousarray")(Y);
        const Eigen::Map<const Eigen::VectorXd> Uv(static_cast<const double*>(U.data()), U.size());
        const Eigen::Map<const Eigen::VectorXd> Yv(static_cast<const double*>(Y.data()), Y.size());

        loops::CtModelSteps steps;
        steps.select = [&](Eigen::Index N) {
            return ident::segment_pick(segments::slice_entry(a[kCVslice], py::int_(0)), N);
        };
        steps.output_level = [&](const Eigen::Ref<const Eigen::MatrixXd>& u, const Eigen::Ref<const Eigen::MatrixXd>& y,
                                 const ident::SegmentSelection& sel) {
            pretreat::require_miso_flag(a[kCV_INT]);
            const ident::VectorXi64 s = pretreat::miso_selection({U.ndim(), u.rows()}, {Y.ndim(), y.rows()},
                                                                 sel.SlSampk, sel.empty ? 2 : 1);
            return ident::treat_miso_statistics(u, y, s).MeanYk;
        };
        const loops::CtModelFit r = integrating ? loops::ctmodel_eval(model, Delayd, Uv, dY, Yv, true, steps)
                                                : loops::ctmodel_eval(model, Delayd, Uv, Yv, Yv, false, steps);

        py::array_t<double> Ysim = new_array(r.Ysim.rows(), 1, integrating ? 1 : 2);
        mutable_view(Ysim).col(0) = r.Ysim.col(0);
        return py::make_tuple(to_numpy_1d(r.Stepres), std::move(Ysim), py::module_::import("numpy").attr("float64")(r.Yerror));
    });
}
