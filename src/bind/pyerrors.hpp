// The C++ core's typed errors as the host's exceptions, and the hooks through which the
// core asks whether host assertions are on (python without -O, read at each call) and
// emits host warnings.
#pragma once

#include <pybind11/pybind11.h>

namespace velmorapid::bind {

namespace py = pybind11;

// Installed once, at module initialisation.
void install_error_handling();

// sys.flags.optimize == 0
bool host_assertions_enabled();

// Inside a catch block: the exception being handled, as the host exception it becomes
// when it leaves a binding (the registered translators applied), fetched from the host's
// error indicator.  For routines that catch errors the way the host's `except` does.
py::error_already_set current_host_error();

}  // namespace velmorapid::bind
