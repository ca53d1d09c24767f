// velmorapid.ffwd_settings: feed-forward compensator settings.  The matrices are read as
// float64 arrays; their shapes are compared before two dimensions are read from Tau_1's,
// and the integrator test is the host's max(CV_INT) == 1, asked only when the process has
// feed-forward variables.
#include <vector>

#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pycollab.hpp"
#include "tuning/ffwd_settings.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

const char* const doc =
    "Feed-forward compensator settings of a multi-loop process.\n"
    "\n"
    "[K_ff, Tau_lag_ff, Tau_lead_ff, Delayc_ff, Message] = ffwd_settings(Tau_1, Gain_1, Delayc, CV_INT)\n"
    "\n"
    "Tau_1, Gain_1, Delayc: ny x nu time constants, gains and dead times of the first-order\n"
    "    models from input k to controlled variable i; inputs 0 .. ny-1 are the loops'\n"
    "    manipulated variables, inputs ny .. nu-1 the measured disturbances.\n"
    "CV_INT: ny flags, 1 for an integrating controlled variable.\n"
    "K_ff, Tau_lag_ff, Tau_lead_ff, Delayc_ff: ny x (nu - ny) compensator gains, lag times,\n"
    "    lead times and dead times, column j for input ny + j.\n"
    "Message: \"OK\", or why no feed-forward is designed (the four settings are then None).";

// Copies the extents into a vector, so that comparing two results checks the number of dimensions
// as well as each extent: a 2 x 3 array gives {2, 3}, a flat array of six gives {6}.
std::vector<py::ssize_t> shape_of(const py::array& a) { return {a.shape(), a.shape() + a.ndim()}; }

}  // namespace

VELMORAPID_MODULE(ffwd_settings, "velmorapid.ffwd_settings", m) {
    static const Signature sig{"ffwd_settings", {"Tau_1", "Gain_1", "Delayc", "CV_INT"}};
    def_function(m, sig, doc, [](const Args& a) -> py::object {
        const py::array Tau_1 = real_array(a[0], "ffwd_settings: Tau_1");
        const py::array Gain_1 = real_array(a[1], "ffwd_settings: Gain_1");
        const py::array Delayc = real_array(a[2], "ffwd_settings: Delayc");
        // Two comparisons against Tau_1 are enough to make all three shapes equal. Equal shapes
        // that are not two-dimensional pass this test and are left to the next step.
        if (shape_of(Tau_1) != shape_of(Gain_1) || shape_of(Tau_1) != shape_of(Delayc))
            throw ValueError(tuning::kFfwdShapeError);
        // The unpacked values are dropped; the call is there for its error when the shape does not
        // have two entries. As the shapes are equal by now, it speaks for Gain_1 and Delayc too,
        // before to_eigen reads them as matrices.
        unpack(Tau_1.attr("shape"), 2);  // ny, nu = Tau_1.shape

        // Kept as the caller's object, since the callback below hands it to Python's own max.
        const py::object CV_INT = a[3];
        const tuning::FfwdResult r =
            tuning::ffwd_settings(to_eigen(Tau_1), to_eigen(Gain_1), to_eigen(Delayc), [&] {
                // Flags [0, 1, 0] give 1 and so true, [0, 0] gives 0 and so false. An empty CV_INT
                // makes max raise ValueError, which leaves through the callback and ends the call.
                const py::object largest = py::module_::import("builtins").attr("max")(CV_INT);
                return host_equals(largest, 1);
            });
        // The settings are optional and must be tested before they are dereferenced below.
        if (!r.settings) return py::make_tuple(py::none(), py::none(), py::none(), py::none(), py::str(r.Message));
        const tuning::FfwdSettings& s = *r.settings;
        return py::make_tuple(to_numpy(s.K_ff), to_numpy(s.Tau_lag_ff), to_numpy(s.Tau_lead_ff),
                              to_numpy(s.Delayc_ff), py::str(r.Message));
    });
}
