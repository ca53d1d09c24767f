/*
 * Maps a call's positional and keyword arguments onto one slot per parameter, raising a TypeError
 * when they don't fit. A null slot means the argument was omitted, while an explicit None fills
 * its slot; the duplicate and missing checks both rest on that difference. The remaining helpers
 * serve methods, whose instance travels as argument 0, and check single arguments by type.
 */
#include "pyargs.hpp"

#include <algorithm>

#include "pynumber.hpp"

namespace velmorapid::bind {

// The min turns the two-argument constructor's size_t(-1) into "all required". It reads the member
// params_, already initialised because it is declared before required_.
Signature::Signature(std::string name, std::vector<std::string> params, std::size_t required)
    : name_(std::move(name)), params_(std::move(params)), required_(std::min(required, params_.size())) {}

namespace {

std::string quoted_list(const std::vector<std::string>& names) {
    std::string s;
    const std::size_t n = names.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Two names give 'k' and 'N'; three give 'a', 'b', and 'c'.
        if (i > 0) s += (n == 2) ? " and " : (i + 1 == n ? ", and " : ", ");
        s += "'" + names[i] + "'";
    }
    return s;
}

[[noreturn]] void type_error(const std::string& text) {
    PyErr_SetString(PyExc_TypeError, text.c_str());
    throw py::error_already_set();
}

const char* type_name(py::handle obj) { return obj.is_none() ? "None" : Py_TYPE(obj.ptr())->tp_name; }

}  // namespace

Args Signature::bind(const py::args& args, const py::kwargs& kwargs) const {
    const std::size_t P = params_.size();
    const std::size_t n = args.size();
    Args a;
    a.slots_.resize(P);
    // Surplus positionals are left out here and reported after the keyword checks, which keeps the
    // error order.
    for (std::size_t i = 0; i < std::min(n, P); ++i) a.slots_[i] = py::reinterpret_borrow<py::object>(args[i]);

    // A separate pass, so a non-string key is reported ahead of an unexpected name that precedes
    // it.
    for (auto item : kwargs)
        if (!PyUnicode_Check(item.first.ptr())) type_error("keywords must be strings");
    for (auto item : kwargs) {
        const std::string key = py::str(item.first);
        const auto it = std::find(params_.begin(), params_.end(), key);
        if (it == params_.end()) type_error(name_ + "() got an unexpected keyword argument '" + key + "'");
        const std::size_t idx = static_cast<std::size_t>(it - params_.begin());
        if (a.slots_[idx]) type_error(name_ + "() got multiple values for argument '" + key + "'");
        a.slots_[idx] = py::reinterpret_borrow<py::object>(item.second);
    }

    if (n > P) {
        std::string takes;
        // With 3 required of 4, five arguments give "from 3 to 4"; with no optional ones, just the
        // count.
        if (required_ < P)
            takes = "from " + std::to_string(required_) + " to " + std::to_string(P) + " positional arguments";
        else
            takes = std::to_string(P) + (P == 1 ? " positional argument" : " positional arguments");
        type_error(name_ + "() takes " + takes + " but " + std::to_string(n) + (n == 1 ? " was" : " were") +
                   " given");
    }

    std::vector<std::string> missing;
    for (std::size_t i = 0; i < required_; ++i)
        if (!a.slots_[i]) missing.push_back(params_[i]);
    if (!missing.empty())
        type_error(name_ + "() missing " + std::to_string(missing.size()) + " required positional argument" +
                   (missing.size() == 1 ? "" : "s") + ": " + quoted_list(missing));
    return a;
}

std::string method_name(const Signature& sig) {
    const std::string& full = sig.name();
    const std::size_t dot = full.rfind('.');
    return dot == std::string::npos ? full : full.substr(dot + 1);
}

py::args with_self(py::handle self, const py::args& args) {
    const std::size_t n = args.size();
    py::args all = py::reinterpret_steal<py::args>(PyTuple_New(static_cast<Py_ssize_t>(n + 1)));
    if (!all) throw py::error_already_set();
    // PyTuple_SET_ITEM steals a reference, so each borrowed item is given an extra one first.
    PyTuple_SET_ITEM(all.ptr(), 0, self.inc_ref().ptr());
    for (std::size_t i = 0; i < n; ++i)
        PyTuple_SET_ITEM(all.ptr(), static_cast<Py_ssize_t>(i + 1), py::handle(args[i]).inc_ref().ptr());
    return all;
}

void require_exact_type(py::handle obj, PyTypeObject* type, const Signature& sig, std::size_t i) {
    if (Py_TYPE(obj.ptr()) == type) return;
    type_error(sig.name() + "() argument '" + sig.params()[i] + "' must be " + type->tp_name + ", not " +
               type_name(obj));
}

std::int64_t int_argument(py::handle obj, const Signature& sig, std::size_t i) {
    // Refuses a str here, so the error names the parameter before any conversion is tried.
    if (!PyLong_Check(obj.ptr()) && !PyNumber_Check(obj.ptr()))
        type_error(sig.name() + "() argument '" + sig.params()[i] + "' must be int, not " + type_name(obj));
    return clamped_int64(obj);
}

}  // namespace velmorapid::bind
