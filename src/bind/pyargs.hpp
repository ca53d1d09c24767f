// Argument binding for the public functions, with CPython's own rules and TypeError texts:
// positional or keyword by the parameter's name, defaults for trailing parameters, and
//   "f() takes 3 positional arguments but 4 were given"
//   "f() takes from 3 to 4 positional arguments but 5 were given"
//   "f() missing 2 required positional arguments: 'k' and 'N'"
//   "f() got an unexpected keyword argument 'x'"
//   "f() got multiple values for argument 'k'"
//   "keywords must be strings"
// checked in CPython's order (keywords, then the positional count, then missing ones).
// Arguments stay host objects, so that None and odd types reach each routine's own checks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

namespace velmorapid::bind {

namespace py = pybind11;

class Args {
public:
    // The host object bound to parameter i, or None when an optional one was omitted.
    py::object operator[](std::size_t i) const { return slots_[i] ? slots_[i] : py::none(); }
    bool given(std::size_t i) const { return static_cast<bool>(slots_[i]); }
    std::size_t size() const { return slots_.size(); }

private:
    friend class Signature;
    std::vector<py::object> slots_;
};

class Signature {
public:
    // `required` leading parameters have no default; the rest default to None (or to what
    // the routine does when Args::given is false).
    Signature(std::string name, std::vector<std::string> params, std::size_t required);
    Signature(std::string name, std::vector<std::string> params)
        : Signature(std::move(name), std::move(params), static_cast<std::size_t>(-1)) {}

    Args bind(const py::args& args, const py::kwargs& kwargs) const;
    const std::string& name() const { return name_; }
    const std::vector<std::string>& params() const { return params_; }

private:
    std::string name_;
    std::vector<std::string> params_;
    std::size_t required_;
};

// For arguments that must be exactly one host type, no subclass and not None: TypeError
// "f() argument 'x' must be dict, not OrderedDict", naming parameter i of sig.
void require_exact_type(py::handle obj, PyTypeObject* type, const Signature& sig, std::size_t i);

// A whole-number argument as the host's int() makes it: a host int as it is, any other number
// converted (a real cut toward zero, a truth value 0 or 1, with the host's errors for NaN and
// infinity); a value that is no number raises TypeError "f() argument 'x' must be int, not str",
// naming parameter i of sig.  Values beyond int64 are clamped to its range, where the routine's
// own size checks refuse them.
std::int64_t int_argument(py::handle obj, const Signature& sig, std::size_t i);

// Defines `sig.name()` on module m.  doc == nullptr leaves __doc__ None; otherwise __doc__
// is exactly doc (signature lines are switched off for the whole extension).
template <class F>
void def_function(py::module_& m, const Signature& sig, const char* doc, F body) {
    auto wrapper = [sig, body = std::move(body)](py::args args, py::kwargs kwargs) -> py::object {
        return body(sig.bind(args, kwargs));
    };
    const char* name = sig.name().c_str();
    py::cpp_function fn;
    if (doc)
        fn = py::cpp_function(std::move(wrapper), py::name(name), py::scope(m),
                              py::sibling(py::getattr(m, name, py::none())), doc);
    else
        fn = py::cpp_function(std::move(wrapper), py::name(name), py::scope(m),
                              py::sibling(py::getattr(m, name, py::none())));
    m.add_object(name, fn, /*overwrite=*/true);
}

}  // namespace velmorapid::bind
