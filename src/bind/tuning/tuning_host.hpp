// The tuning routines that work on host objects, for their bindings.  (The front door reads
// form_switch and DcsForms from its module's names at each call and calls what they hold.)
// Numbers stay the caller's objects and are computed and formatted by the host's own
// operators (pynumber.hpp).
#pragma once

#include <array>

#include <pybind11/pybind11.h>

namespace velmorapid::bind {

namespace py = pybind11;

// form_switch(PID, Type) without recording: [K, Ti, Td] converted "nonint" -> interacting
// or "int" -> non-interacting, a new list.  ValueError "Number of PID parameters is not 3"
// (after the host's len(PID)), then "Type unknown" (after unpacking).
py::list form_switch(py::handle PID, py::handle Type);

// DcsForms: a new instance, and its get_controller_type and calculate, which read the
// instance's `adapters` at each call.  `settings` holds p, i, d, np, ni, nd, oprange,
// sprange, piOnly and unit in this order.
py::object new_dcs_forms();
py::object dcs_controller_type(py::handle self, py::handle dcstype);
py::object dcs_calculate(py::handle self, py::handle dcstype, const std::array<py::object, 10>& settings);

}  // namespace velmorapid::bind
