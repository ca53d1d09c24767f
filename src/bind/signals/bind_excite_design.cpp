// velmorapid.excite_design: the host's len, max, 45 * max and comparisons on T2ST's own elements,
// np.zeros for the result (so a float N3 raises its TypeError before any draw), `Interact == 1`
// by host equality at each loop, and each loop's switching time as the host's round(T / 4).
#include <vector>

#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "module.hpp"
#include "numeric/rounding.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pynumber.hpp"
#include "pyrandom.hpp"
#include "signals/excite_design.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

enum { knSignal, kT2ST, kInteract };

// round(T / 4): a whole number, halves to the even neighbour, with the host's errors for
// values that have no whole number.
double switching_time(py::handle T) {
    return numeric::host_round(host_float((HostNumber(py::reinterpret_borrow<py::object>(T)) / 4).object()));
}

py::array covariance(const Eigen::MatrixXd& R) {
    if (R.rows() != 1) return to_numpy(R);
    py::array_t<double> scalar{std::vector<py::ssize_t>{}};  // np.cov squeezes one variable
    *scalar.mutable_data() = R(0, 0);
    return scalar;
}

}  // namespace

VELMORAPID_MODULE(excite_design, "velmorapid.excite_design", m) {
    static const Signature sig{"excite_design", {"nSignal", "T2ST", "Interact"}, 3};
    def_function(
        m, sig,
        "TestSig, R = excite_design(nSignal, T2ST, Interact)\n\n"
        "Binary test signals with a small uniform dither for a plant test of several loops.\n"
        "nSignal: number of loops (test signals).\n"
        "T2ST: time to steady state of each loop in samples, at least nSignal values.\n"
        "Interact: 1 when the loops interact (all take the slowest loop's switching time).\n"
        "TestSig: N3 x nSignal signals, N3 = 45 * max(T2ST) and at least 300; loop k's mean switching\n"
        "time is round(T2ST[k] / 4), its limits 1 and 7 times that.\n"
        "R: covariance matrix of the columns of TestSig (a 0-d array for one loop).\n"
        "Draws 2 * N3 * nSignal numbers from NumPy's global generator, never seeding it.",
        [](const Args& a) -> py::object {
            const py::object nSignal = a[knSignal], T2ST = a[kT2ST], Interact = a[kInteract];
            if (host_compare(py::int_(py::len(T2ST)), nSignal, Py_LT)) throw ValueError("T2ST has too few elements");
            const py::object largest = py::module_::import("builtins").attr("max")(T2ST);
            const py::object product = (HostNumber(largest) * 45).object();
            const py::object N3 = host_compare(py::int_(300), product, Py_GT) ? py::object(py::int_(300)) : product;
            py::array_t<double> TestSig =
                py::module_::import("numpy").attr("zeros")(py::make_tuple(N3, nSignal));

            NumpyRandom rng;
            const auto SwitchTimeSamp = [&](Eigen::Index k) {
                return switching_time(host_equals(Interact, 1) ? largest : py::object(T2ST[py::int_(k)]));
            };
            const Eigen::MatrixXd R = signals::excite_design(mutable_view(TestSig), SwitchTimeSamp, rng);
            return py::make_tuple(TestSig, covariance(R));
        });
}
