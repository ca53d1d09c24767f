// Argument binding for the public functions and methods, with CPython's own rules and TypeError texts:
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

// Methods of a pybind11 class, with the texts CPython gives for a method defined in Python:
// sig is named "Class.method" and lists "self" as its first parameter, so the counts include
// the instance ("DcsForms.calculate() takes 12 positional arguments but 13 were given") and
// body receives it as argument 0.  The attribute is the name after the last dot; an instance
// gives bound methods of it, as for a Python method.
std::string method_name(const Signature& sig);

template <class F>
void def_method(py::handle cls, const Signature& sig, const char* doc, F body) {
    auto wrapper = [sig, body = std::move(body)](py::args args, py::kwargs kwargs) -> py::object {
        return body(sig.bind(args, kwargs));
    };
    const std::string name = method_name(sig);
    py::cpp_function fn;
    if (doc)
        fn = py::cpp_function(std::move(wrapper), py::name(name.c_str()), py::is_method(cls),
                              py::sibling(py::getattr(cls, name.c_str(), py::none())), doc);
    else
        fn = py::cpp_function(std::move(wrapper), py::name(name.c_str()), py::is_method(cls),
                              py::sibling(py::getattr(cls, name.c_str(), py::none())));
    py::setattr(cls, name.c_str(), fn);
}

// The instance and the positional arguments after it, as one tuple.
py::args with_self(py::handle self, const py::args& args);

// __init__ of a pybind11 class whose C++ part T holds no state (all of it lives in the
// instance __dict__, py::dynamic_attr): sig is named "Class.__init__" with "self" first, as
// for def_method.  body runs on the bound arguments; T is default-constructed after it has
// returned, so an error leaves no half-made C++ part behind.
template <class T, class... Options, class F>
void def_init(py::class_<T, Options...>& cls, const Signature& sig, F body) {
    cls.def(
        "__init__",
        [sig, body = std::move(body)](py::detail::value_and_holder& v_h, py::args args, py::kwargs kwargs) {
            const py::handle self(reinterpret_cast<PyObject*>(v_h.inst));
            body(sig.bind(with_self(self, args), kwargs));
            v_h.value_ptr() = new T();
        },
        py::detail::is_new_style_constructor());
}

}  // namespace velmorapid::bind
