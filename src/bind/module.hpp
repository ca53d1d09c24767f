// Self-registration of the public modules' bindings into the one extension `_core`.
// A bind source writes
//     VELMORAPID_MODULE(segment_pick, "velmorapid.tools.segment_pick", m) { def_function(m, ...); }
// and its functions land in the submodule velmorapid._core.segment_pick, whose __name__
// is the public module's, so the functions' __module__ is the public one.
#pragma once

#include <pybind11/pybind11.h>

namespace velmorapid::bind {

using Registrar = void (*)(pybind11::module_&);

struct ModuleRegistration {
    ModuleRegistration(const char* attr, const char* public_name, Registrar fn);
};

void register_all(pybind11::module_& core);

}  // namespace velmorapid::bind

#define VELMORAPID_MODULE(attr, public_name, m)                                                     \
    static void velmorapid_register_##attr(pybind11::module_& m);                                 \
    static const ::velmorapid::bind::ModuleRegistration velmorapid_registration_##attr{            \
        #attr, public_name, &velmorapid_register_##attr};                                          \
    static void velmorapid_register_##attr(pybind11::module_& m)
