// velmorapid.tools.lsqfft_tri
#include <pybind11/pybind11.h>

#include <exception>
#include <string>

#include "errors.hpp"
#include "ident/lsqfft_tri.hpp"
#include "lsqfft_args.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

// Binds the three-model FFT least-squares fit as a Python function. It first checks the orders
// with Python's own comparison, then copies the signals, and stores signal conversion and shape
// errors for the core to raise at the matching step. One core call yields all three models,
// returned as a flat tuple of six arrays.
const char* const kDoc = R"(
    Calculate least-squares estimates of three MISO models of increasing order using FFT.
    Multiple data slices can be treated; the two lower-order models are cut out of the
    normal equations of the highest order.

    Parameters:
        U: Input matrix (column-wise signals)
        Y: Output vector (one column)
        SlInd:	Slice indeces, each row contains two sample numbers which define a slice
        n1: Order of model 1
        n2: Order of model 2
        n: Order of model 3, the highest order (n >= n1, n >= n2)
        Delay: Delays for each input, optional

    Returns:
        A1: Row vector of A polynomial, model 1
        B1: Matrix of B polynomials (row vectors), model 1
        A2: Row vector of A polynomial, model 2
        B2: Matrix of B polynomials (row vectors), model 2
        A3: Row vector of A polynomial, model 3
        B3: Matrix of B polynomials (row vectors), model 3

    NOTE: Delays are NOT included in the parameters.
    )";

// Takes over the new reference that a C API call returns. A null pointer means a Python error is
// pending, and it is rethrown as a C++ exception.
py::object steal(PyObject* o) {
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(o);
}

// assert n >= m: the host's comparison, then the truth test of the assert statement.
void assert_order(py::handle n, py::handle m, const char* text) {
    // With Python's assertions switched off, not even the comparison runs, so operands that cannot
    // be compared raise nothing here.
    if (!assertions_enabled()) return;
    // A rich comparison may return any object, for example an array, whose truth test can raise in
    // its turn.
    host_assert(host_bool(steal(PyObject_RichCompare(n.ptr(), m.ptr(), Py_GE))), text);
}

// order + 1 with the host's arithmetic; the sum is read as a whole number where it is used.
ident::ReadAhead<Eigen::Index> raised(py::handle order) {
    // An order of 4 gives 5. A failing addition raises at once, but a sum that is not a whole
    // number is kept as an error inside the ReadAhead.
    return read_whole_number(steal(PyNumber_Add(order.ptr(), py::int_(1).ptr())));
}

}  // namespace

VELMORAPID_MODULE(lsqfft_tri, "velmorapid.tools.lsqfft_tri", m) {
    static const Signature sig{"lsqfft_tri", {"U", "Y", "SlInd", "n1", "n2", "n", "Delay"}, 6};
    def_function(m, sig, kDoc, [](const Args& a) -> py::object {
        const py::object n1 = a[3], n2 = a[4], n = a[5], Delay = a[6];
        // The order checks come before anything is copied, so they win over every complaint about
        // U, Y or Delay.
        assert_order(n, n1, "n must be greater than or equal to n1");
        assert_order(n, n2, "n must be greater than or equal to n2");
        // The routine's own copies; the caller's arrays are never changed.
        const py::array U = np_array(a[0]);
        const py::array Y = np_array(a[1]);
        assert_delay_length(Delay, U);
        unpack_shape_2d(U);
        ident::TriOrders orders;
        // The highest order is raised first, so when several orders cannot be added to 1, the
        // error concerns n.
        orders.L = raised(n);
        orders.L1 = raised(n1);
        orders.L2 = raised(n2);

        ident::WindowFaults faults;
        Eigen::MatrixXd Uf(U.shape(0), U.shape(1));
        // On failure Uf keeps the shape of U, and the stored error goes to the core along with it.
        faults.at_spectra = attempt([&] { Uf = to_eigen(np_asarray(U, "float64"), "U"); });
        Eigen::MatrixXd Yf;
        // The output must be a 2-D column here. A 1-D or scalar one gets the error of indexing
        // with two subscripts, and more dimensions get the joining error; in both cases Yf stays
        // empty.
        if (Y.ndim() < 2)
            faults.at_cut = std::make_exception_ptr(IndexError(
                "too many indices for array: array is " + std::to_string(Y.ndim()) + "-dimensional, but 2 were indexed"));
        else if (Y.ndim() > 2)
            faults.at_cut = std::make_exception_ptr(ValueError(
                "all the input arrays must have same number of dimensions, but the array at index 0 has " +
                std::to_string(Y.ndim()) + " dimension(s) and the array at index 1 has 2 dimension(s)"));
        else
            faults.at_cut = attempt([&] { Yf = to_eigen(np_asarray(Y, "float64"), "Y"); });
        const ident::SegmentList rows = read_segments(a[2]);
        // As the list is empty when Delay is None, the null pointer in the call below marks the
        // absence of delays.
        const ident::DelayList delays = Delay.is_none() ? ident::DelayList{} : read_delays(Delay, U.shape(1));

        const ident::TriModels r = ident::lsqfft_tri(std::move(Uf), Yf, rows, orders,
                                                     Delay.is_none() ? nullptr : &delays, faults);
        // The order is A then B for each model, from model 1 up to the highest order, and callers
        // unpack it by position.
        return py::make_tuple(to_numpy_1d(r.m1.Ap), to_numpy(r.m1.Bp), to_numpy_1d(r.m2.Ap), to_numpy(r.m2.Bp),
                              to_numpy_1d(r.m3.Ap), to_numpy(r.m3.Bp));
    });
}
