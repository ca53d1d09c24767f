// velmorapid.tools.bj_weighted
#include <pybind11/pybind11.h>

#include "ident/bj_weighted.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "reduction_args.hpp"
#include "vqcommon/vqcommon_args.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

// Binds the frequency-weighted reduction of a high-order ARX model as a Python function. The two
// whole numbers are read first, then the matrices and rows, and the core's result becomes a tuple
// of five arrays. The wrapper does no numerical work of its own.
const char* const doc = R"(
    Reduce a high-order multi-input ARX model to a Box-Jenkins model by frequency weighting.

    Parameters:
        Ah: A polynomial of the high-order model [1, a1 ... aN]
        Bh: B polynomials of the high-order model, one row per input (2-D)
        Weight: weighting, len(w) x nu, used from pass 1 on and in every fit error
        Weight1: weighting of pass 0, len(w) x nu
        n: order of the reduced model
        iter: number of passes (at least 1)
        w: frequencies in rad/sample

    Returns:
        Ap: stabilised common denominator [1, a1 ... an]
        Bp: numerators, one row per input (nu x (n + 1))
        Cp: stabilised noise numerator, min(n, 4) + 1 values
        Dp: stabilised noise denominator, min(n, 4) + 1 values
        Loss: weighted fit error of every pass
    )";

}  // namespace

VELMORAPID_MODULE(bj_weighted, "velmorapid.tools.bj_weighted", m) {
    // All seven arguments are required. The position of a name here is also the index used on a
    // and passed to int_argument, so the three must change together.
    static const Signature sig{"bj_weighted", {"Ah", "Bh", "Weight", "Weight1", "n", "iter", "w"}, 7};
    def_function(m, sig, doc, [](const Args& a) -> py::object {
        // The position appears twice, once to fetch the object and once to point into sig; both
        // must name the same argument.
        const std::int64_t n = int_argument(a[4], sig, 4);
        const std::int64_t iter = int_argument(a[5], sig, 5);
        // From here the reading order is Bh, Weight, w, Ah, Weight1, not the signature's. It fixes
        // which error is raised when more than one of them is malformed.
        const Eigen::MatrixXd Bh = reduction::real_matrix(a[1], "bj_weighted", "Bh", "one row per input");
        const Eigen::MatrixXd Weight = reduction::real_matrix(a[2], "bj_weighted", "Weight", "frequencies x inputs");
        const Eigen::VectorXd w = vqargs::grid(a[6], "bj_weighted");
        const Eigen::VectorXd Ah = vqargs::coef_row(a[0], "bj_weighted", "Ah");
        const Eigen::MatrixXd Weight1 = reduction::real_matrix(a[3], "bj_weighted", "Weight1", "frequencies x inputs");
        const ident::BjModel r = ident::bj_weighted(Ah, Bh, Weight, Weight1, n, iter, w);
        return py::make_tuple(to_numpy_1d(r.Ap), to_numpy(r.Bp), to_numpy_1d(r.Cp), to_numpy_1d(r.Dp),
                              to_numpy_1d(r.Loss));
    });
}
