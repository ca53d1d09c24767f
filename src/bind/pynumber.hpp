// Host numbers: arithmetic, comparison and text formatting done by the host's own operators
// on the very objects a caller gave (int, float, NumPy scalars and arrays, Fraction,
// Decimal, ...), so that values, result types, rounding and errors are the host's: 1/0
// raises ZeroDivisionError for ints and floats and gives inf (with NumPy's RuntimeWarning)
// for float64, a Fraction stays exact, a Decimal formats with its own rounding, and a float64
// NaN shows as "nan".
//
// HostNumber carries one host object through C++ expressions written once for every number
// type (templates that also run on double): `K * (Ti + Td) / Ti` calls PyNumber_Multiply and
// PyNumber_TrueDivide as the host's `K * (Ti + Td) / Ti` does.  C++ literals become host
// literals of the same kind: an integral one a host int, a floating one a host float, so
// `1 / x` is the host's `1 / x` and `0.25 * x` the host's `0.25 * x`.  C++ leaves the order
// of the two operands of one operator open: where both operands are operations of their
// own, evaluate them into named values first, in the host's left-to-right order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include <pybind11/pybind11.h>

namespace velmorapid::bind {

namespace py = pybind11;

class HostNumber {
public:
    explicit HostNumber(py::object o) : o_(std::move(o)) {}
    // A C++ literal as the host's literal of the same kind (int or float).
    template <class L>
        requires std::is_arithmetic_v<L>
    static HostNumber literal(L v) {
        if constexpr (std::is_floating_point_v<L>) return HostNumber(py::float_(static_cast<double>(v)));
        else return HostNumber(py::int_(static_cast<long long>(v)));
    }

    const py::object& object() const { return o_; }

private:
    py::object o_;
};

// The host's a + b, a - b, a * b, a / b (true division), -a, abs(a), and the truth of a < b.
HostNumber operator+(const HostNumber& a, const HostNumber& b);
HostNumber operator-(const HostNumber& a, const HostNumber& b);
HostNumber operator*(const HostNumber& a, const HostNumber& b);
HostNumber operator/(const HostNumber& a, const HostNumber& b);
HostNumber operator-(const HostNumber& a);
HostNumber abs(const HostNumber& a);
// The host's a += b: in place where a allows it (an array keeps its element type and shape, or
// refuses a result it cannot hold), a new object otherwise.
HostNumber& operator+=(HostNumber& a, const HostNumber& b);
bool operator<(const HostNumber& a, const HostNumber& b);

#define VELMORAPID_HOST_LITERAL_OPERATOR(op)                                                     \
    template <class L>                                                                           \
        requires std::is_arithmetic_v<L>                                                         \
    HostNumber operator op(L a, const HostNumber& b) { return HostNumber::literal(a) op b; }     \
    template <class L>                                                                           \
        requires std::is_arithmetic_v<L>                                                         \
    HostNumber operator op(const HostNumber& a, L b) { return a op HostNumber::literal(b); }
VELMORAPID_HOST_LITERAL_OPERATOR(+)
VELMORAPID_HOST_LITERAL_OPERATOR(-)
VELMORAPID_HOST_LITERAL_OPERATOR(*)
VELMORAPID_HOST_LITERAL_OPERATOR(/)
#undef VELMORAPID_HOST_LITERAL_OPERATOR

// The elementary functions as the numerical routines call them: numpy.sqrt(a) and
// numpy.real(a) (a negative float gives nan with NumPy's RuntimeWarning), numpy.floor(a).
HostNumber sqrt(const HostNumber& a);
HostNumber real(const HostNumber& a);
HostNumber floor(const HostNumber& a);

// The builtins round(a) (half to even; ValueError for NaN, OverflowError for an infinity)
// and int(a) (truncation toward zero, texts parsed; the host's errors otherwise).
HostNumber round(const HostNumber& a);
HostNumber to_int(const HostNumber& a);

// The host's int(x) and float(x): always an exact int or float (a bool, a NumPy scalar or an
// int subclass is converted), texts parsed as the host parses them, and the host's errors
// (ValueError for "1.5" or NaN, OverflowError for an infinite float or an int too large).
py::int_ int_of(py::handle x);
py::float_ float_of(py::handle x);
// int_of(x) as an int64, a value beyond its range clamped to it (where a routine's own bounds refuse it).
std::int64_t clamped_int64(py::handle x);
// The host's str(x): an exact str (a str subclass is copied to a str).
py::str str_of(py::handle x);

// Texts.  percent_format is the host's `fmt % x` (printf-style formatting of a str, with
// the binary-operator protocol, so a tuple x supplies several values); format is the host's
// format(x, format_text), the f-string's {x:format_text}; concat joins texts into one str, as an f-string
// joins its pieces.
py::object percent_format(py::handle fmt, py::handle x);
py::str format(py::handle x, py::handle format_text);
py::str format(py::handle x);  // format(x, "")
py::str concat(std::initializer_list<py::handle> texts);

// The host str of a text of static storage duration (a literal or a constant of a table),
// made at its first use and kept for the process's life, so that texts formatted on every
// call are not made again each time.
py::handle constant_str(const char* text);

}  // namespace velmorapid::bind
