// Collaborators that a routine looks up by name in its module's namespace at each call, as
// the host's global-name lookup does, so that a host may replace one (a test spy, a
// stand-in).  While the name still holds our own function, the routine takes its direct
// C++ path; otherwise it calls what the name holds through the host, with the arguments
// the routine documents, and reads the result by the host's unpacking rules.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

namespace velmorapid::bind {

namespace py = pybind11;

struct Collaborator {
    const char* module;       // the public module whose namespace the routine reads
    const char* name;         // the name it reads there
    const char* core_module;  // the velmorapid._core submodule that defines our own function
                              // of that name (e.g. "segment_pick", "vqcommon_filters"); a
                              // submodule that _core lacks makes every value not ours
};

struct Found {
    py::object fn;       // what the name holds now
    bool ours = false;   // it is our own function: the direct C++ path may be taken
};

// The name's current value in `c.module`; NameError "name 'x' is not defined" when the
// module no longer has it, as the host raises for a missing global.
Found look_up(const Collaborator& c);

// `a, b, c = obj` as the host unpacks it: TypeError "cannot unpack non-iterable T object",
// ValueError "too many values to unpack (expected n)" (read no further than n + 1 items) or
// "not enough values to unpack (expected n, got k)".
std::vector<py::object> unpack(py::handle obj, std::size_t n);

// `a, b, *rest = obj` with n names before the starred one: the first n items (the rest is read to
// the end and dropped), or ValueError "not enough values to unpack (expected at least n, got k)".
std::vector<py::object> unpack_at_least(py::handle obj, std::size_t n);

// How a routine unpacks what a collaborator returns: exactly n items, or at least n.
enum class Unpack { exactly, at_least };

// A collaborator run in the host: what the name holds called with the host arguments, its result
// unpacked into n items by the rule.
template <class... A>
std::vector<py::object> call_unpacking(const Found& f, std::size_t n, Unpack rule, A&&... args) {
    const py::object result = f.fn(std::forward<A>(args)...);
    return rule == Unpack::exactly ? unpack(result, n) : unpack_at_least(result, n);
}

}  // namespace velmorapid::bind
