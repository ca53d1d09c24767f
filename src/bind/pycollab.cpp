#include "pycollab.hpp"

#include <string>

namespace velmorapid::bind {

Found look_up(const Collaborator& c) {
    const py::module_ mod = py::module_::import(c.module);
    PyObject* value = PyObject_GetAttrString(mod.ptr(), c.name);
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", c.name);
        throw py::error_already_set();
    }
    Found f{py::reinterpret_steal<py::object>(value), false};
    const py::module_ core = py::module_::import("velmorapid._core");
    const py::object home = py::getattr(core, c.core_module, py::none());
    const py::object own = home.is_none() ? home : py::getattr(home, c.name, py::none());
    f.ours = !own.is_none() && f.fn.is(own);
    return f;
}

std::vector<py::object> unpack(py::handle obj, std::size_t n) {
    PyObject* it = PyObject_GetIter(obj.ptr());
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::type_error(std::string("cannot unpack non-iterable ") + Py_TYPE(obj.ptr())->tp_name + " object");
    }
    const py::object iter = py::reinterpret_steal<py::object>(it);
    std::vector<py::object> items;
    items.reserve(n);
    while (true) {
        PyObject* item = PyIter_Next(iter.ptr());
        if (!item) {
            if (PyErr_Occurred()) throw py::error_already_set();
            break;
        }
        if (items.size() == n) {
            Py_DECREF(item);
            throw py::value_error("too many values to unpack (expected " + std::to_string(n) + ")");
        }
        items.push_back(py::reinterpret_steal<py::object>(item));
    }
    if (items.size() < n)
        throw py::value_error("not enough values to unpack (expected " + std::to_string(n) + ", got " +
                              std::to_string(items.size()) + ")");
    return items;
}

}  // namespace velmorapid::bind
