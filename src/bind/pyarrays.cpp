/*
 * Moves numeric data between Python objects and Eigen in both directions, and reads plain Python
 * values as C++ ones. Input usually starts as an arbitrary object that NumPy turns into an array;
 * it is then either copied into an Eigen matrix or mapped in place through its strides. Results
 * travel the other way into newly allocated arrays, written through row-major maps because Eigen
 * stores columns first. The scalar and comparison helpers wrap C API calls and turn a pending
 * Python error into a thrown exception. Nearly everything here touches Python objects, so the
 * caller must hold the GIL.
 */
#include "pyarrays.hpp"

#include <cstring>

#include "errors.hpp"

namespace velmorapid::bind {

namespace {

py::module_& numpy() {
    // Kept for the process's life and never released: a static destroyed after the
    // interpreter has finalised would crash the exit.
    static py::module_* np = new py::module_(py::module_::import("numpy"));
    return *np;
}

// Copies element by element through the byte strides, so transposed, reversed and broadcast arrays
// need no prior packing. In a C-order 2 x 3 float64 array rs is 24 and cs is 8, so m(1, 2) is read
// at byte 1 * 24 + 2 * 8 = 40.
template <class T>
Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic> copy_2d(const py::array& a, const char* what) {
    // The bytes are copied without conversion, so the dtype has to be exactly T; a byte-swapped
    // float64 is refused too.
    if (!py::isinstance<py::array_t<T, 0>>(a) || a.dtype().not_equal(py::dtype::of<T>()))
        throw TypeError(std::string(what) + " has the wrong element type");
    const auto nd = a.ndim();
    if (nd > 2) throw ValueError(std::string(what) + " must have at most 2 dimensions");
    // Missing dimensions get length 1 and stride 0, which lets one loop serve scalars, vectors and
    // matrices.
    const Eigen::Index rows = nd >= 1 ? a.shape(0) : 1;
    const Eigen::Index cols = nd == 2 ? a.shape(1) : 1;
    const Eigen::Index rs = nd >= 1 ? a.strides(0) : 0;
    const Eigen::Index cs = nd == 2 ? a.strides(1) : 0;
    Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic> m(rows, cols);
    const char* base = static_cast<const char*>(a.data());
    // Columns form the outer loop because m is column-major, so its storage is filled
    // sequentially.
    for (Eigen::Index j = 0; j < cols; ++j)
        for (Eigen::Index i = 0; i < rows; ++i)
            std::memcpy(&m(i, j), base + i * rs + j * cs, sizeof(T));  // host data may be unaligned
    return m;
}

template <class T>
py::array_t<T> new_2d(Eigen::Index rows, Eigen::Index cols) {
    return py::array_t<T>({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
}

}  // namespace

py::array np_array(py::handle obj, const char* dtype) {
    return dtype ? numpy().attr("array")(obj, py::arg("dtype") = dtype) : numpy().attr("array")(obj);
}

py::array np_asarray(py::handle obj, const char* dtype) {
    return dtype ? numpy().attr("asarray")(obj, py::arg("dtype") = dtype) : numpy().attr("asarray")(obj);
}

char dtype_kind(const py::array& a) { return a.dtype().kind(); }

py::array real_array(py::handle obj, const std::string& what) {
    // Without this test None would become an object array and be refused below with a message
    // about its dtype.
    if (obj.is_none()) throw TypeError(what + " must be an array of numbers, not None");
    py::array a = np_asarray(obj);
    const char kind = dtype_kind(a);
    // May return the caller's own array, since asarray does not copy one; treat the result as
    // read-only.
    if (kind == 'f' && a.itemsize() == 8) return a;
    // Integers beyond 2^53 in magnitude may be rounded here, as float64 cannot hold all of them.
    if (kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f') return np_asarray(a, "float64");
    throw TypeError(what + " must hold real numbers, not values of dtype " + py::str(a.dtype()).cast<std::string>());
}

namespace {

py::list float_list(const double* p, py::ssize_t n) {
    py::list out(n);
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject* v = PyFloat_FromDouble(p[i]);
        if (!v) throw py::error_already_set();
        // PyList_SET_ITEM takes over the reference to v, so there is no decref. If an earlier step
        // throws, the slots not yet filled are null, which the list's destructor accepts.
        PyList_SET_ITEM(out.ptr(), i, v);
    }
    return out;
}

}  // namespace

py::list float_list(py::handle obj, const std::string& what) {
    // Packing into C order is what permits the plain pointer walk: [[1, 2], [3, 4]] gives 1, 2, 3,
    // 4 even if the input was transposed in memory. c must stay alive until the list is built.
    const py::array c = numpy().attr("ascontiguousarray")(real_array(obj, what), py::arg("dtype") = "float64");
    return float_list(static_cast<const double*>(c.data()), c.size());
}

py::list float_list(const Eigen::VectorXd& v) { return float_list(v.data(), v.size()); }

Eigen::MatrixXd to_eigen(const py::array& a, const char* what) { return copy_2d<double>(a, what); }
MatrixXi64 to_eigen_i64(const py::array& a, const char* what) { return copy_2d<std::int64_t>(a, what); }
Eigen::MatrixXcd to_eigen_c(const py::array& a, const char* what) {
    return copy_2d<std::complex<double>>(a, what);
}

Eigen::VectorXd to_eigen_flat(const py::array& a) {
    // Unlike to_eigen, this converts the dtype as well, so an int64 array is accepted.
    py::array c = numpy().attr("ascontiguousarray")(a, py::arg("dtype") = "float64");
    Eigen::VectorXd v(c.size());
    const double* p = static_cast<const double*>(c.data());
    std::copy(p, p + c.size(), v.data());
    return v;
}

namespace {

// (rows, cols, row stride, column stride) in elements of a 0-2-D array, or false when a
// stride is negative or not a whole number of elements, or zero along more than one element
// (a NumPy broadcast): Eigen takes a zero stride for the default layout once a view of it
// becomes a Ref, and would then read past the data.
bool element_layout(const py::array& a, Eigen::Index (&d)[4]) {
    const auto nd = a.ndim();
    const py::ssize_t item = a.itemsize();
    const py::ssize_t rs = nd >= 1 ? a.strides(0) : 0, cs = nd == 2 ? a.strides(1) : 0;
    // A float64 field inside 12-byte records has stride 12, and 12 % 8 = 4, so it cannot be
    // expressed as an element stride.
    if (rs < 0 || cs < 0 || rs % item != 0 || cs % item != 0) return false;
    d[0] = nd >= 1 ? a.shape(0) : 1;
    d[1] = nd == 2 ? a.shape(1) : 1;
    // A zero stride is harmless along a length of 1, where no step is ever taken, so only longer
    // dimensions are rejected.
    if ((rs == 0 && d[0] > 1) || (cs == 0 && d[1] > 1)) return false;
    d[2] = rs / item;
    d[3] = cs / item;
    return true;
}

}  // namespace

ConstViewXd view_eigen(py::array& a, const char* what) {
    if (!py::isinstance<py::array_t<double, 0>>(a) || a.dtype().not_equal(py::dtype::of<double>()))
        throw TypeError(std::string(what) + " has the wrong element type");
    if (a.ndim() > 2) throw ValueError(std::string(what) + " must have at most 2 dimensions");
    Eigen::Index d[4];
    if (!element_layout(a, d)) {
        // Rebinds the caller's variable, not a local: the view returned below points into this
        // array and would dangle if it were released on return.
        a = numpy().attr("ascontiguousarray")(a);
        element_layout(a, d);
    }
    // Eigen's Stride takes outer before inner, and for a column-major map outer is the step
    // between columns. A packed C-order 4 x 3 array has d[2] = 3 and d[3] = 1, so element (2, 1)
    // is read at offset 2 * 3 + 1 * 1 = 7.
    return ConstViewXd(static_cast<const double*>(a.data()), d[0], d[1], Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>(d[3], d[2]));
}

py::array_t<double> new_array(Eigen::Index rows, Eigen::Index cols, int ndim) {
    // cols is ignored for a 1-D result; every other ndim yields a 2-D array.
    if (ndim == 1) return py::array_t<double>(static_cast<py::ssize_t>(rows));
    return new_2d<double>(rows, cols);
}

ViewXd mutable_view(py::array_t<double>& a) {
    Eigen::Index d[4];
    element_layout(a, d);
    // Strides are passed as in view_eigen. mutable_data throws if the array is not writeable.
    return ViewXd(a.mutable_data(), d[0], d[1], Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>(d[3], d[2]));
}

py::array_t<double> to_numpy(const Eigen::MatrixXd& m) {
    auto out = new_2d<double>(m.rows(), m.cols());
    // The assignment goes by coordinates, not by memory order, so the column-major source 1, 3, 2,
    // 4 of [[1, 2], [3, 4]] lands in the buffer as 1, 2, 3, 4.
    Eigen::Map<RowMatrixXd>(out.mutable_data(), m.rows(), m.cols()) = m;
    return out;
}

py::array_t<double> to_numpy_1d(const Eigen::VectorXd& v) {
    py::array_t<double> out(static_cast<py::ssize_t>(v.size()));
    Eigen::Map<Eigen::VectorXd>(out.mutable_data(), v.size()) = v;
    return out;
}

py::array_t<std::complex<double>> to_numpy(const Eigen::MatrixXcd& m) {
    auto out = new_2d<std::complex<double>>(m.rows(), m.cols());
    using RowC = Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    Eigen::Map<RowC>(out.mutable_data(), m.rows(), m.cols()) = m;
    return out;
}

py::array_t<std::complex<double>> to_numpy_1d(const Eigen::VectorXcd& v) {
    py::array_t<std::complex<double>> out(static_cast<py::ssize_t>(v.size()));
    Eigen::Map<Eigen::VectorXcd>(out.mutable_data(), v.size()) = v;
    return out;
}

py::array_t<std::int64_t> to_numpy(const MatrixXi64& m) {
    auto out = new_2d<std::int64_t>(m.rows(), m.cols());
    using RowI = Eigen::Matrix<std::int64_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    Eigen::Map<RowI>(out.mutable_data(), m.rows(), m.cols()) = m;
    return out;
}

py::array_t<std::int64_t> to_numpy_1d(const VectorXi64& v) {
    py::array_t<std::int64_t> out(static_cast<py::ssize_t>(v.size()));
    Eigen::Map<VectorXi64>(out.mutable_data(), v.size()) = v;
    return out;
}

py::array_t<std::int64_t> to_numpy_1d(const std::vector<Eigen::Index>& v) {
    py::array_t<std::int64_t> out(static_cast<py::ssize_t>(v.size()));
    std::int64_t* p = out.mutable_data();
    for (std::size_t i = 0; i < v.size(); ++i) p[i] = static_cast<std::int64_t>(v[i]);
    return out;
}

py::object np_float64(double x) { return numpy().attr("float64")(x); }

double host_float(py::handle x) {
    const double v = PyFloat_AsDouble(x.ptr());
    // -1.0 is both the error result and a legitimate value, so the error indicator decides.
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

bool host_bool(py::handle x) {
    const int r = PyObject_IsTrue(x.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

std::int64_t host_index(py::handle x) {
    py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(x.ptr()));
    if (!i) throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
    // Must precede the -1 test: on overflow the call returns -1 without setting an error, so 2**63
    // would otherwise come back as -1.
    if (overflow) throw ValueError("Maximum allowed dimension exceeded");
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    return static_cast<std::int64_t>(v);
}

std::optional<std::string> host_text(py::handle x) {
    if (!py::isinstance<py::str>(x)) return std::nullopt;
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(x.ptr(), &n);
    if (!s) {
        // The failed encoding leaves an error pending; left in place, it would surface in some
        // later, unrelated call.
        PyErr_Clear();
        return std::nullopt;
    }
    // The explicit length keeps any embedded NUL characters.
    return std::string(s, static_cast<std::size_t>(n));
}

bool host_compare(py::handle x, py::handle v, int op) {
    // PyObject_RichCompareBool would count an object as equal to itself without asking it, making
    // a NaN equal to itself; this form leaves the answer to the operands.
    py::object r = py::reinterpret_steal<py::object>(PyObject_RichCompare(x.ptr(), v.ptr(), op));
    if (!r) throw py::error_already_set();
    return host_bool(r);
}

bool host_equals(py::handle x, py::handle v) { return host_compare(x, v, Py_EQ); }
bool host_equals(py::handle x, long v) { return host_compare(x, py::int_(v), Py_EQ); }
bool host_not_equals(py::handle x, long v) { return host_compare(x, py::int_(v), Py_NE); }


bool host_not_equals(py::handle x, py::handle v) { return host_compare(x, v, Py_NE); }

}  // namespace velmorapid::bind
