// Host arrays <-> Eigen, with NumPy's own conversion semantics: conversions go through
// numpy.array / numpy.asarray (so dtype rules, integer truncation and NumPy's error texts
// are the host's), and results are new NumPy arrays that the caller owns.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace velmorapid::bind {

namespace py = pybind11;

using RowMatrixXd = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using MatrixXi64 = Eigen::Matrix<std::int64_t, Eigen::Dynamic, Eigen::Dynamic>;
using VectorXi64 = Eigen::Matrix<std::int64_t, Eigen::Dynamic, 1>;

// numpy.array(obj) / numpy.array(obj, dtype=dtype): always a new array.
py::array np_array(py::handle obj, const char* dtype = nullptr);
// numpy.asarray(obj) / numpy.asarray(obj, dtype=dtype): no copy when obj already fits.
py::array np_asarray(py::handle obj, const char* dtype = nullptr);

// The array's dtype kind: 'b', 'i', 'u', 'f', 'c', 'U', 'S', 'O', ...
char dtype_kind(const py::array& a);

// numpy.asarray(obj, dtype=float64) for an argument that must hold real numbers (bool,
// integer or float; arrays, lists or scalars).  None, complex values, strings and other
// objects raise TypeError "<what> must ...", `what` naming the routine and the argument.
py::array real_array(py::handle obj, const std::string& what);

// New lists of host floats: the values of a real_array(obj, what) in C order (the flattened,
// plain-float form of an array result), or of v.
py::list float_list(py::handle obj, const std::string& what);
py::list float_list(const Eigen::VectorXd& v);

// Copies of arrays of 0, 1 or 2 dimensions (any strides) into Eigen.  0-D is 1 x 1 and
// 1-D of length n is n x 1 (one column).  The array's dtype must match the scalar type
// (convert with np_asarray first); other shapes raise ValueError naming `what`.
Eigen::MatrixXd to_eigen(const py::array& a, const char* what = "array");
MatrixXi64 to_eigen_i64(const py::array& a, const char* what = "array");
Eigen::MatrixXcd to_eigen_c(const py::array& a, const char* what = "array");
// All elements in C order, whatever the number of dimensions.
Eigen::VectorXd to_eigen_flat(const py::array& a);

// Views without copying, for large signals.  view_eigen reads a float64 array of 0, 1 or 2
// dimensions in place (1-D of length n is n x 1); an array whose strides are negative or
// not whole elements is first replaced by numpy.ascontiguousarray(a).  The view is valid
// while `a` lives.  new_array makes an uninitialised float64 array of rows x cols (1-D of
// length rows when ndim is 1) and mutable_view writes into it, so a routine can fill its
// result in place.
using ConstViewXd = Eigen::Map<const Eigen::MatrixXd, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>;
using ViewXd = Eigen::Map<Eigen::MatrixXd, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>;
ConstViewXd view_eigen(py::array& a, const char* what = "array");
py::array_t<double> new_array(Eigen::Index rows, Eigen::Index cols, int ndim);
ViewXd mutable_view(py::array_t<double>& a);

// New NumPy arrays, C order.
py::array_t<double> to_numpy(const Eigen::MatrixXd& m);
py::array_t<double> to_numpy_1d(const Eigen::VectorXd& v);
py::array_t<std::complex<double>> to_numpy(const Eigen::MatrixXcd& m);
py::array_t<std::complex<double>> to_numpy_1d(const Eigen::VectorXcd& v);
py::array_t<std::int64_t> to_numpy(const MatrixXi64& m);
py::array_t<std::int64_t> to_numpy_1d(const VectorXi64& v);
py::array_t<std::int64_t> to_numpy_1d(const std::vector<Eigen::Index>& v);  // counts, orders, delays

// numpy.float64(x), the scalar a NumPy reduction returns.
py::object np_float64(double x);

// The host's float(x) for numbers (__float__ or __index__; strings are refused as arithmetic
// refuses them), bool(x), and operator.index(x) (a value beyond int64 raises ValueError
// "Maximum allowed dimension exceeded", as NumPy does for a size).
double host_float(py::handle x);
bool host_bool(py::handle x);
std::int64_t host_index(py::handle x);

// The text of a str object as UTF-8; nullopt for any other object and for a text that cannot
// be encoded (lone surrogates), which therefore matches no name.
std::optional<std::string> host_text(py::handle x);

// The host's `x == v` and `x != v`, truth-tested (an array compared element by element
// raises NumPy's ambiguous-truth ValueError, as `if x == 1:` does).
bool host_equals(py::handle x, py::handle v);
bool host_equals(py::handle x, long v);
bool host_not_equals(py::handle x, py::handle v);
bool host_not_equals(py::handle x, long v);
// The host's `x op v` for op Py_LT, Py_LE, Py_GT, Py_GE, Py_EQ or Py_NE, truth-tested likewise.
bool host_compare(py::handle x, py::handle v, int op);

}  // namespace velmorapid::bind
