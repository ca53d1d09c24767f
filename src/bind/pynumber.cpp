/*
 * Carries out arithmetic, conversion and formatting by passing Python objects to the C API or to
 * NumPy functions. Nearly all C API results pass through one check that throws the pending Python
 * error on null and otherwise takes ownership of the new reference. Wrapped functions and constant
 * strings are created on first use and deliberately kept, so later calls reuse them.
 */
#include "pynumber.hpp"

#include <unordered_map>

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

HostNumber& operator+=(HostNumber& a, const HostNumber& b) {
    // For a mutable operand such as an array the call returns the same object, so other
    // HostNumbers holding that array see the new values too. For an int or float, a is simply
    // rebound.
    a = HostNumber(checked(PyNumber_InPlaceAdd(a.object().ptr(), b.object().ptr())));
    return a;
}

bool operator<(const HostNumber& a, const HostNumber& b) {
    // Comparing arrays of several elements fails here, because their result has no single truth
    // value.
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

HostNumber floor(const HostNumber& a) {
    static const py::object* f = numpy_function("floor");
    return HostNumber((*f)(a.object()));
}

HostNumber round(const HostNumber& a) {
    // Python's own round, unlike NumPy's, returns an int for a float: 2.5 gives the int 2.
    static const py::object* f = new py::object(py::module_::import("builtins").attr("round"));
    return HostNumber((*f)(a.object()));
}

// release() gives up the reference that reinterpret_steal then adopts, so the count stays
// balanced; the other conversions below do the same.
py::int_ int_of(py::handle x) { return py::reinterpret_steal<py::int_>(checked(PyNumber_Long(x.ptr())).release()); }

std::int64_t clamped_int64(py::handle x) {
    const py::int_ v = int_of(x);
    int overflow = 0;
    const long long i = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    // The sign of overflow tells the direction: 10**30 yields INT64_MAX and -10**30 yields
    // INT64_MIN.
    if (overflow) return overflow > 0 ? INT64_MAX : INT64_MIN;
    if (i == -1 && PyErr_Occurred()) throw py::error_already_set();
    return static_cast<std::int64_t>(i);
}

py::float_ float_of(py::handle x) {
    return py::reinterpret_steal<py::float_>(checked(PyNumber_Float(x.ptr())).release());
}

HostNumber to_int(const HostNumber& a) { return HostNumber(int_of(a.object())); }

py::str str_of(py::handle x) { return py::reinterpret_steal<py::str>(checked(PyObject_Str(x.ptr())).release()); }

py::object percent_format(py::handle fmt, py::handle x) { return checked(PyNumber_Remainder(fmt.ptr(), x.ptr())); }

py::str format(py::handle x, py::handle format_text) {
    return py::reinterpret_steal<py::str>(checked(PyObject_Format(x.ptr(), format_text.ptr())).release());
}

py::str format(py::handle x) { return format(x, constant_str("")); }

py::str concat(std::initializer_list<py::handle> texts) {
    py::tuple parts(texts.size());
    Py_ssize_t i = 0;
    // PyTuple_SET_ITEM steals a reference while the handles are only borrowed, so each needs its
    // own increment.
    for (py::handle t : texts) PyTuple_SET_ITEM(parts.ptr(), i++, t.inc_ref().ptr());
    return py::reinterpret_steal<py::str>(checked(PyUnicode_Join(constant_str("").ptr(), parts.ptr())).release());
}

py::handle constant_str(const char* text) {
    // Never released, as the interpreter may be gone when statics are destroyed.
    static auto* made = new std::unordered_map<const char*, PyObject*>();
    // The key is the pointer, not the characters. A reused buffer would therefore return the text
    // it held at first, which is why static storage is required.
    auto [it, fresh] = made->try_emplace(text, nullptr);
    if (fresh) {
        it->second = PyUnicode_InternFromString(text);
        if (!it->second) {
            // Removes the null entry; otherwise the next call would find it and return a null
            // handle with no error.
            made->erase(it);
            throw py::error_already_set();
        }
    }
    // The handle is borrowed from the table, so callers must not release it.
    return it->second;
}

}  // namespace velmorapid::bind
