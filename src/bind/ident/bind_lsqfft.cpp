// velmorapid.tools.lsqfft
#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "ident/lsqfft.hpp"
#include "lsqfft_args.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

// Binds the single-record FFT least-squares fit as a Python function. Both signals become double
// matrices, the core solves for the A and B polynomials, and these are returned as arrays. Given
// delays are applied to the input array before conversion, so a caller who passes a NumPy array
// finds its columns shifted afterwards.
const char* const doc =
    "\n"
    "    Calculate least-squares estimate for a MISO model using FFT.\n"
    "    \n"
    "    Parameters:\n"
    "        U: Input matrix (column-wise signals)\n"
    "        Y: Output vector\n"
    "        n: Order of the model\n"
    "        Delay: Delays for each input (optional)\n"
    "    \n"
    "    Returns:\n"
    "        Ap: Row vector of A polynomial\n"
    "        Bp: Matrix of B polynomials (row vectors)\n"
    "    ";

// The output as the zero extension joins it: a 2-D column; a 1-D one is a row, a scalar one sample.
Eigen::MatrixXd output_matrix(const py::array& Y) {
    // More than two dimensions cannot be joined to the 2-D zero block, so the error carries
    // NumPy's own wording.
    if (Y.ndim() > 2)
        throw ValueError("all the input arrays must have same number of dimensions, but the array at index 0 has " +
                         std::to_string(Y.ndim()) + " dimension(s) and the array at index 1 has 2 dimension(s)");
    Eigen::MatrixXd y = to_eigen(np_asarray(Y, "float64"), "Y");
    // N samples in a 1-D array become a 1 x N row, not an N x 1 column. The core sees that shape
    // and decides what follows.
    if (Y.ndim() == 1) y.transposeInPlace();
    return y;
}

}  // namespace

VELMORAPID_MODULE(lsqfft, "velmorapid.tools.lsqfft", m) {
    static const Signature sig{"lsqfft", {"U", "Y", "n", "Delay"}, 3};
    def_function(m, sig, doc, [](const Args& a) -> py::object {
        // The caller's array itself: the delay shift is made in it.
        const py::array U = np_asarray(a[0]);
        const py::object Delay = a[3];
        // Length and shape are checked before the shift, so a call rejected by either check leaves
        // the caller's array as it was.
        assert_delay_length(Delay, U);
        unpack_shape_2d(U);
        if (!Delay.is_none()) shift_columns_in_place(U, Delay);
        // Must follow the shift: for any other dtype the float64 conversion makes a new array, and
        // a shift made later would not reach Uf.
        const Eigen::MatrixXd Uf = to_eigen(np_asarray(U, "float64"), "U");
        const Eigen::MatrixXd Yf = output_matrix(np_asarray(a[1]));
        const ident::ArxModel model = ident::lsqfft(Uf, Yf, read_whole_number(a[2]));
        return py::make_tuple(to_numpy_1d(model.Ap), to_numpy(model.Bp));
    });
}
