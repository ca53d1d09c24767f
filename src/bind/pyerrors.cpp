/*
 * Connects the C++ core's errors, assertion switch and warnings to Python's. Installation
 * registers a pybind11 translator and hands the core two callbacks, after which a core error
 * leaving a binding becomes a Python exception with the same message. The same translators can
 * also be run on demand inside a catch block.
 */
#include "pyerrors.hpp"

#include <new>

#include "errors.hpp"

namespace py = pybind11;

namespace velmorapid::bind {
namespace {

PyObject* python_type(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Value: return PyExc_ValueError;
        case ErrorKind::Type: return PyExc_TypeError;
        case ErrorKind::Index: return PyExc_IndexError;
        case ErrorKind::Key: return PyExc_KeyError;
        case ErrorKind::ZeroDivision: return PyExc_ZeroDivisionError;
        case ErrorKind::Assertion: return PyExc_AssertionError;
        case ErrorKind::Memory: return PyExc_MemoryError;
        case ErrorKind::Overflow: return PyExc_OverflowError;
        case ErrorKind::UnboundLocal: return PyExc_UnboundLocalError;
        // This class lives in NumPy and not in the C API, so translate must handle the kind before
        // it calls here, or it would pass a null type on.
        case ErrorKind::LinAlg: break;
    }
    return nullptr;
}

void translate(std::exception_ptr p) {
    try {
        // An exception that is not an Error escapes from this function, which is how pybind11
        // knows to try the next translator.
        std::rethrow_exception(p);
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::LinAlg) {
            py::object cls = py::module_::import("numpy.linalg").attr("LinAlgError");
            PyErr_SetString(cls.ptr(), e.what());
        } else if (e.kind() == ErrorKind::Key) {
            PyErr_SetObject(PyExc_KeyError, py::str(e.what()).ptr());
        } else {
            PyErr_SetString(python_type(e.kind()), e.what());
        }
    }
}

void warn(Warning category, const std::string& text) {
    py::object cls;
    PyObject* type = PyExc_RuntimeWarning;
    if (category == Warning::LinAlg) {
        cls = py::module_::import("scipy.linalg").attr("LinAlgWarning");
        type = cls.ptr();
    }
    // A negative result means a warning filter has turned the warning into an exception, which
    // must then unwind the C++ caller. cls holds the class alive while type borrows it.
    if (PyErr_WarnEx(type, text.c_str(), 1) < 0) throw py::error_already_set();
}

}  // namespace

bool host_assertions_enabled() {
    PyObject* flags = PySys_GetObject("flags");  // borrowed
    // When the flags cannot be read, assertions count as enabled, Python's default.
    if (!flags) return true;
    py::object opt = py::reinterpret_steal<py::object>(PyObject_GetAttrString(flags, "optimize"));
    if (!opt) {
        PyErr_Clear();
        return true;
    }
    return PyLong_AsLong(opt.ptr()) == 0;
}

py::error_already_set current_host_error() {
    // Module-local translators are tried before the global ones, the order pybind11 itself uses.
    // They act on the exception currently being handled, hence the need for a catch block.
    if (!py::detail::apply_exception_translators(py::detail::get_local_internals().registered_exception_translators) &&
        !py::detail::apply_exception_translators(py::detail::get_internals().registered_exception_translators))
        PyErr_SetString(PyExc_SystemError, "an exception escaped the exception translators");
    return py::error_already_set();
}

void install_error_handling() {
    py::register_exception_translator(&translate);
    set_assertions_hook(&host_assertions_enabled);
    set_warn_hook(&warn);
}

}  // namespace velmorapid::bind
