// velmorapid.tools.lsqfft_seg
#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "ident/lsqfft_seg.hpp"
#include "lsqfft_args.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pyrandom.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

// Binds the FFT least-squares fit over several data slices as a Python function. It works on
// copies of the signals and collects conversion and shape errors in a faults record instead of
// raising them at once. The core receives that record with the data and the random source, so each
// error can surface at the step where the Python routine would have met it.
const char* const doc =
    "\n"
    "    This function calculate least-squares estimate for a MISO model using FFT which is faster \n"
    "    Multiple data slices can be treated\n"
    "    \n"
    "    Parameters:\n"
    "        U: Input matrix (column-wise signals)\n"
    "        Y: Output vector\n"
    "        SlInd:\tSlice indeces, each row contains two sample numbers which define a slice\n"
    "        n: Order of the model, highest order nn = [n (n+1)*ones(1,nu)]\n"
    "        Delay: Delays for each input, optional\n"
    "    \n"
    "    Returns:\n"
    "        Ap: Row vector of A polynomial, model 1\n"
    "        Bp: Matrix of B polynomilas (row vectors), model 1\n"
    "        \n"
    "    NOTE: Delays are NOT included in the parameters.\n"
    "    ";

// The working copy of the output: rows(Y) rows (len(Y), the dither's draw count), all samples.  Its dtype
// and shape decide where the in-place dither or the averaging fails.
Eigen::MatrixXd output_copy(const py::array& Y, ident::SegDataFaults& faults) {
    // Sorts the output by dtype first and shape second. A stored fault does not stop the function:
    // it still returns a matrix whose row count is that of Y, or 1 for a scalar.
    const char kind = dtype_kind(Y);
    const std::string dtype = py::str(Y.dtype());
    // Booleans, integers, floats, complex numbers and objects can be added; strings, dates and
    // other kinds cannot, and they fail with NumPy's message for a missing loop.
    if (std::string("biufcO").find(kind) == std::string::npos) {
        faults.at_std = std::make_exception_ptr(TypeError(
            "ufunc 'add' did not contain a loop with signature matching types (" + std::string(py::repr(Y.dtype())) +
            ", " + std::string(py::repr(Y.dtype())) + ") -> None"));
        // No columns, but the right number of rows, because the number of random draws depends on
        // the rows alone.
        return Eigen::MatrixXd(Y.ndim() ? Y.shape(0) : 1, 0);
    }
    Eigen::MatrixXd y;
    faults.at_std = attempt([&] {
        const Eigen::VectorXd flat = to_eigen_flat(np_asarray(Y, "float64"));
        const Eigen::Index rows = Y.ndim() ? Y.shape(0) : 1;
        // Further dimensions are folded into columns: shape (4, 2, 3) holds 24 values and becomes
        // 4 x 6. The test on rows avoids a division by zero for an empty output.
        y = rows ? Eigen::Map<const Eigen::MatrixXd>(flat.data(), rows, flat.size() / rows)
                 : Eigen::MatrixXd(0, 1);
        // The map above fills column by column, so a 2-D output is read again to keep every sample
        // in its own row and column.
        if (Y.ndim() == 2) y = to_eigen(np_asarray(Y, "float64"), "Y");
    });
    if (faults.at_std) return Eigen::MatrixXd(Y.ndim() ? Y.shape(0) : 1, 0);
    // The branches exclude each other and their order matters: an integer 1-D output reports the
    // cast error, not the broadcast error. A 2-D float, complex or object output that converted
    // well passes with no fault.
    if (Y.ndim() == 0) {
        faults.at_draw = std::make_exception_ptr(TypeError("len() of unsized object"));
    } else if (kind == 'b' || kind == 'i' || kind == 'u') {
        faults.at_dither = std::make_exception_ptr(TypeError(
            "Cannot cast ufunc 'add' output from dtype('float64') to dtype('" + dtype +
            "') with casting rule 'same_kind'"));
    } else if (Y.ndim() == 1) {
        // Adding an (N, 1) column to an (N,) array broadcasts to (N, N), which does not fit back
        // in place. For N = 5 the message names (5,) and (5,5).
        const std::string N = std::to_string(Y.shape(0));
        faults.at_dither = std::make_exception_ptr(ValueError(
            "non-broadcastable output operand with shape (" + N + ",) doesn't match the broadcast shape (" + N +
            "," + N + ")"));
    } else if (Y.ndim() > 2) {
        faults.at_dither = std::make_exception_ptr(ValueError(
            "all the input arrays must have same number of dimensions, but the array at index 0 has " +
            std::to_string(Y.ndim()) + " dimension(s) and the array at index 1 has 2 dimension(s)"));
    }
    return y;
}

}  // namespace

VELMORAPID_MODULE(lsqfft_seg, "velmorapid.tools.lsqfft_seg", m) {
    static const Signature sig{"lsqfft_seg", {"U", "Y", "SlInd", "n", "Delay"}, 4};
    def_function(m, sig, doc, [](const Args& a) -> py::object {
        // The routine's own copies; the caller's arrays are never changed.
        const py::array U = np_array(a[0]);
        const py::array Y = np_array(a[1]);
        const py::object Delay = a[4];
        // Unlike the faults below, a wrong delay count or a U that is not 2-D is raised at once.
        assert_delay_length(Delay, U);
        unpack_shape_2d(U);

        ident::SegDataFaults faults;
        // Sized before the conversion is tried, so the core knows the sample and input counts even
        // if the conversion fails.
        Eigen::MatrixXd Uf(U.shape(0), U.shape(1));
        faults.at_spectra = attempt([&] { Uf = to_eigen(np_asarray(U, "float64"), "U"); });
        Eigen::MatrixXd Yf = output_copy(Y, faults);
        const ident::SegmentList rows = read_segments(a[2]);
        const ident::ReadAhead<Eigen::Index> order = read_whole_number(a[3]);
        // The list is empty both for no Delay and for a Delay without entries. The null pointer
        // passed below is what tells the core that none was given.
        const ident::DelayList delays = Delay.is_none() ? ident::DelayList{} : read_delays(Delay, U.shape(1));

        NumpyRandom rng;
        // Both matrices are moved into the core as its working data and must not be used after
        // this call.
        const ident::ArxModel model = ident::lsqfft_seg(std::move(Uf), std::move(Yf), rows, order,
                                                        Delay.is_none() ? nullptr : &delays, rng, faults);
        return py::make_tuple(to_numpy_1d(model.Ap), to_numpy(model.Bp));
    });
}
