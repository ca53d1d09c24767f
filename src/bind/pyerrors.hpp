// The C++ core's typed errors as the host's exceptions, and the hooks through which the
// core asks whether host assertions are on (python without -O, read at each call) and
// emits host warnings.
#pragma once

#include <pybind11/pybind11.h>

namespace velmorapid::bind {

// Installed once, at module initialisation.
void install_error_handling();

// sys.flags.optimize == 0
bool host_assertions_enabled();

}  // namespace velmorapid::bind
