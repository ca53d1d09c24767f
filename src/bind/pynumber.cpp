#include "pynumber.hpp"

namespace velmorapid::bind {

namespace {

// A new reference from the C API, or the host's pending error thrown.
py::object checked(PyObject* r) {
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

HostNumber binary(PyObject* (*op)(PyObject*, PyObject*), const HostNumber& a, const HostNumber& b) {
    return HostNumber(checked(op(a.object().ptr(), b.object().ptr())));
}

// numpy.<name>, looked up once and kept for the process's life (a static destroyed after
// the interpreter has finalised would crash the exit).
py::object* numpy_function(const char* name) {
    return new py::object(py::module_::import("numpy").attr(name));
}

}  // namespace

HostNumber operator+(const HostNumber& a, const HostNumber& b) { return binary(PyNumber_Add, a, b); }
HostNumber operator-(const HostNumber& a, const HostNumber& b) { return binary(PyNumber_Subtract, a, b); }
HostNumber operator*(const HostNumber& a, const HostNumber& b) { return binary(PyNumber_Multiply, a, b); }
HostNumber operator/(const HostNumber& a, const HostNumber& b) { return binary(PyNumber_TrueDivide, a, b); }
HostNumber operator-(const HostNumber& a) { return HostNumber(checked(PyNumber_Negative(a.object().ptr()))); }
HostNumber abs(const HostNumber& a) { return HostNumber(checked(PyNumber_Absolute(a.object().ptr()))); }

bool operator<(const HostNumber& a, const HostNumber& b) {
    const int r = PyObject_RichCompareBool(a.object().ptr(), b.object().ptr(), Py_LT);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

HostNumber sqrt(const HostNumber& a) {
    static const py::object* f = numpy_function("sqrt");
    return HostNumber((*f)(a.object()));
}

HostNumber real(const HostNumber& a) {
    static const py::object* f = numpy_function("real");
    return HostNumber((*f)(a.object()));
}

py::object percent_format(const char* fmt, py::handle x) {
    const py::str f(fmt);
    return checked(PyNumber_Remainder(f.ptr(), x.ptr()));
}

py::str format(py::handle x, const char* spec) {
    const py::str s(spec);
    return py::reinterpret_steal<py::str>(checked(PyObject_Format(x.ptr(), s.ptr())).release());
}

py::str concat(std::initializer_list<py::handle> texts) {
    py::tuple parts(texts.size());
    std::size_t i = 0;
    for (py::handle t : texts) parts[i++] = t;
    const py::str empty("");
    return py::reinterpret_steal<py::str>(checked(PyUnicode_Join(empty.ptr(), parts.ptr())).release());
}

}  // namespace velmorapid::bind
