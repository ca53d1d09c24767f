// velmorapid.tools.outerr_fit: the series are copied and checked in the order the routine meets them (the
// length of U, the unpacking of nn, the zero block of the delay, its join to U), and the step count is read
// when the first refinement starts.
#include <string>

#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "ident/outerr_fit.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pycollab.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

enum { kU, kY, knn, kDelay, kiter };

constexpr const char* kDoc =
    "[Ap,Bp] = outerr_fit(U,Y,nn,Delay,iter)\n"
    "\n"
    "SISO output-error estimation initialised by Steiglitz-McBride iteration and ARX\n"
    "and minimised by the Gauss-Newton method.\n"
    "\n"
    "U: input series, a 1-D array of N samples\n"
    "Y: output series, a 1-D array of N samples\n"
    "nn: [na, nb], the number of a coefficients and the number of b coefficients\n"
    "Delay: dead time in samples, 0 <= Delay <= N\n"
    "iter: number of Gauss-Newton steps\n"
    "Ap: denominator [1, a1, ..., a_na] in ascending powers of q^-1\n"
    "Bp: numerator [b0, ..., b_(nb-1)], b0 acting on u(t - Delay)\n"
    "\n"
    "NOTE: Delay is not included in Bp";

Eigen::VectorXd series(const py::array& a, const char* what) {
    return to_eigen_flat(real_array(a, std::string("outerr_fit: ") + what));
}

}  // namespace

VELMORAPID_MODULE(outerr_fit, "velmorapid.tools.outerr_fit", m) {
    static const Signature sig{"outerr_fit", {"U", "Y", "nn", "Delay", "iter"}, 5};
    def_function(m, sig, kDoc, [](const Args& a) -> py::object {
        const py::array U = np_array(a[kU]);  // the routine's own copies
        const py::array Y = np_array(a[kY]);
        py::len(U);  // N = len(U): a 0-d U raises the host's TypeError here
        const std::vector<py::object> nn = unpack(a[knn], 2);
        const Eigen::Index Delay = host_index(a[kDelay]);
        if (Delay < 0) throw ValueError("negative dimensions are not allowed");
        if (U.ndim() != 1)
            throw ValueError("all the input arrays must have same number of dimensions, but the array at index 0 has "
                             "1 dimension(s) and the array at index 1 has " + std::to_string(U.ndim()) +
                             " dimension(s)");
        const Eigen::Index na = host_index(nn[0]), nb = host_index(nn[1]);
        if (Y.ndim() != 1)
            throw ValueError("outerr_fit: Y must be a one-dimensional series, not of " + std::to_string(Y.ndim()) +
                             " dimensions");
        const Eigen::VectorXd u = series(U, "U"), y = series(Y, "Y");
        const ident::OuterrFitResult r =
            ident::outerr_fit(u, y, na, nb, Delay, [&] { return host_index(a[kiter]); });
        return py::make_tuple(to_numpy_1d(r.Ap), to_numpy_1d(r.Bp));
    });
}
