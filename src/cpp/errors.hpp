// Typed errors of the C++ core, each carrying the exact text the host shows, and the two
// hooks through which the core reaches the host's conventions without knowing Python:
// whether assertions are on (the host runs without -O) and how a warning is emitted.
// The binding layer maps every type to its Python exception and installs the hooks.
#pragma once

#include <stdexcept>
#include <string>

namespace velmorapid {

enum class ErrorKind { Value, Type, Index, Key, ZeroDivision, Assertion, LinAlg, Memory, Overflow, UnboundLocal };

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

#define VELMORAPID_ERROR_TYPE(Name, Kind)                                                  \
    struct Name : Error {                                                                  \
        explicit Name(const std::string& text) : Error(ErrorKind::Kind, text) {}           \
    };
VELMORAPID_ERROR_TYPE(ValueError, Value)
VELMORAPID_ERROR_TYPE(TypeError, Type)
VELMORAPID_ERROR_TYPE(IndexError, Index)
VELMORAPID_ERROR_TYPE(KeyError, Key)
VELMORAPID_ERROR_TYPE(ZeroDivisionError, ZeroDivision)
VELMORAPID_ERROR_TYPE(AssertionError, Assertion)
VELMORAPID_ERROR_TYPE(LinAlgError, LinAlg)  // numpy.linalg.LinAlgError
VELMORAPID_ERROR_TYPE(MemoryError, Memory)
VELMORAPID_ERROR_TYPE(OverflowError, Overflow)
VELMORAPID_ERROR_TYPE(UnboundLocalError, UnboundLocal)  // a routine's local read before assignment
#undef VELMORAPID_ERROR_TYPE

// Host assertions: checked only while the host runs with assertions switched on.
// Without a host (C++-only use) they are always on.
using AssertionsEnabledFn = bool (*)();
void set_assertions_hook(AssertionsEnabledFn fn) noexcept;
bool assertions_enabled();

inline void host_assert(bool cond, const char* text) {
    if (!cond && assertions_enabled()) throw AssertionError(text);
}
inline void host_assert(bool cond, const std::string& text) {
    if (!cond && assertions_enabled()) throw AssertionError(text);
}

// Host warnings.  The hook may throw (the host can turn a warning into an error),
// so code calling host_warn must be exception-safe, as all RAII code is.
enum class Warning { Runtime, LinAlg };  // RuntimeWarning, scipy.linalg.LinAlgWarning
using WarnFn = void (*)(Warning, const std::string&);
void set_warn_hook(WarnFn fn) noexcept;
void host_warn(Warning category, const std::string& text);

}  // namespace velmorapid
