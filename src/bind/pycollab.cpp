/*
 * Resolves a routine's helper by name at call time and unpacks what such a helper returns. The
 * lookup reads the public module first, then fetches the built-in counterpart from the core module
 * and compares the two by identity, which tells the caller whether the name has been replaced. The
 * unpacking functions share one iterator protocol and differ in what they do with surplus items.
 */
#include "pycollab.hpp"

#include <string>

namespace velmorapid::bind {

Found look_up(const Collaborator& c) {
    const py::module_ mod = py::module_::import(c.module);
    PyObject* value = PyObject_GetAttrString(mod.ptr(), c.name);
    if (!value) {
        // Only a missing attribute turns into NameError; an error of another type, raised for
        // instance by a module-level __getattr__, passes through unchanged.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", c.name);
        throw py::error_already_set();
    }
    Found f{py::reinterpret_steal<py::object>(value), false};
    const py::module_ core = py::module_::import("velmorapid._core");
    const py::object home = py::getattr(core, c.core_module, py::none());
    const py::object own = home.is_none() ? home : py::getattr(home, c.name, py::none());
    // The None test matters when the core has no such function: if the public name also held None,
    // the identity check alone would report it as ours.
    f.ours = !own.is_none() && f.fn.is(own);
    return f;
}

namespace {

// The iterator of obj, with the host's TypeError for an object that cannot be unpacked.
py::object unpack_iterator(py::handle obj) {
    PyObject* it = PyObject_GetIter(obj.ptr());
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::type_error(std::string("cannot unpack non-iterable ") + Py_TYPE(obj.ptr())->tp_name + " object");
    }
    return py::reinterpret_steal<py::object>(it);
}

// The next item, or a null object at the end.
py::object next_item(const py::object& iter) {
    PyObject* item = PyIter_Next(iter.ptr());
    // PyIter_Next returns null both at the end and on failure; only the error indicator separates
    // them.
    if (!item && PyErr_Occurred()) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(item);
}

}  // namespace

std::vector<py::object> unpack(py::handle obj, std::size_t n) {
    const py::object iter = unpack_iterator(obj);
    std::vector<py::object> items;
    items.reserve(n);
    while (py::object item = next_item(iter)) {
        // Checked before storing, so with n = 2 an endless iterator is abandoned at its third
        // item.
        if (items.size() == n) throw py::value_error("too many values to unpack (expected " + std::to_string(n) + ")");
        items.push_back(std::move(item));
    }
    if (items.size() < n)
        throw py::value_error("not enough values to unpack (expected " + std::to_string(n) + ", got " +
                              std::to_string(items.size()) + ")");
    return items;
}

std::vector<py::object> unpack_at_least(py::handle obj, std::size_t n) {
    const py::object iter = unpack_iterator(obj);
    std::vector<py::object> items;
    items.reserve(n);
    std::size_t count = 0;
    while (py::object item = next_item(iter)) {
        // Counting continues past n while the surplus items are dropped, so an error raised late
        // in the iteration still reaches the caller.
        if (count++ < n) items.push_back(std::move(item));
    }
    if (count < n)
        throw py::value_error("not enough values to unpack (expected at least " + std::to_string(n) + ", got " +
                              std::to_string(count) + ")");
    return items;
}

}  // namespace velmorapid::bind
