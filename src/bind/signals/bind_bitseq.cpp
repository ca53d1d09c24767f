// velmorapid.tools.bitseq: the arguments are the host's objects, used as the routine uses them:
// the seed and the count go to numpy.random unchanged, 1/Tsw is the host's true division, and
// the limits are compared with the run counter as the host compares numbers.
#include <cmath>

#include <pybind11/pybind11.h>

#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pyrandom.hpp"
#include "signals/bitseq.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

enum { kN, kTsw, kTmin, kTmax, kSeeds };

// A switching-time limit as a double that compares with a whole number as the host's object
// does: an integer beyond the doubles' range is an infinity of its sign.
double limit(py::handle x) {
    if (PyLong_Check(x.ptr())) {
        const double v = PyLong_AsDouble(x.ptr());
        if (v == -1.0 && PyErr_Occurred()) {
            if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
            PyErr_Clear();
            return host_compare(x, py::int_(0), Py_LT) ? -INFINITY : INFINITY;
        }
        return v;
    }
    return host_float(x);
}

}  // namespace

VELMORAPID_MODULE(bitseq, "velmorapid.tools.bitseq", m) {
    static const Signature sig{"bitseq", {"N", "Tsw", "Tmin", "Tmax", "Seeds"}, 2};
    def_function(m, sig,
                 "U = bitseq(N, Tsw, Tmin=1, Tmax=10000, Seeds=None)\n\n"
                 "Pseudo-random binary signal of N samples at the levels +1.0 and -1.0.\n"
                 "N: number of samples (whole number).\n"
                 "Tsw: mean switching time in samples; a sample switches when its uniform draw is below 1/Tsw.\n"
                 "Tmin: minimum switching time in samples (a random switch waits for it).\n"
                 "Tmax: maximum switching time in samples (a run that reaches it always switches).\n"
                 "Seeds: None, or a seed handed to numpy.random.seed first.\n"
                 "U: new 1-D float64 array of N values, each +1.0 or -1.0.\n"
                 "Takes exactly N draws of numpy.random.rand from NumPy's global generator.",
                 [](const Args& a) -> py::object {
                     NumpyRandom rng;
                     if (!a[kSeeds].is_none()) rng.seed(a[kSeeds]);
                     const py::object p = host_true_divide(py::int_(1), a[kTsw]);
                     const Eigen::VectorXd R = rng.rand(a[kN]);
                     py::array_t<double> U = new_array(R.size(), 1, 1);
                     auto out = mutable_view(U).col(0);
                     if (R.size() == 0) signals::switching_signal(R, 0.0, 0.0, 0.0, out);  // the host's IndexError
                     const double Tmin = a.given(kTmin) ? limit(a[kTmin]) : 1.0;
                     const double Tmax = a.given(kTmax) ? limit(a[kTmax]) : 10000.0;
                     signals::switching_signal(R, host_float(p), Tmin, Tmax, out);
                     return U;
                 });
}
