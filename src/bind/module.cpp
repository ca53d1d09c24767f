/*
 * Gathers the bindings while static objects are constructed, and turns them into submodules once
 * the host imports _core.
 */
#include "module.hpp"

#include <string>
#include <vector>

#include "pyerrors.hpp"

namespace py = pybind11;

namespace velmorapid::bind {
namespace {

struct Entry {
    const char* attr;
    const char* public_name;
    Registrar fn;
};

std::vector<Entry>& registry() {
    // Being local, the vector is constructed on first use, so registrations from other source
    // files work in whatever order their initialisers run.
    static std::vector<Entry> entries;  // filled by static initialisers before PyInit runs
    return entries;
}

}  // namespace

ModuleRegistration::ModuleRegistration(const char* attr, const char* public_name, Registrar fn) {
    registry().push_back({attr, public_name, fn});
}

void register_all(py::module_& core) {
    for (const Entry& e : registry()) {
        py::module_ sub = core.def_submodule(e.attr);
        // Set before the registrar runs, because pybind11 copies the scope's name into a
        // function's __module__ on creation.
        sub.attr("__name__") = e.public_name;
        e.fn(sub);
    }
}

}  // namespace velmorapid::bind

PYBIND11_MODULE(_core, m) {
    py::options options;
    options.disable_function_signatures();  // __doc__ is exactly the routine's own text
    m.doc() = "Compiled core of velmorapid; use the public modules.";
    velmorapid::bind::install_error_handling();
    velmorapid::bind::register_all(m);
}
