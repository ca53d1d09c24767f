// plantmodel on the host's arguments, for its own binding and for the routines that call it (loopmodel,
// loopsim_prior): the arguments converted and cut as the routine does it, and its collaborators looked up
// on velmorapid.tools.plantmodel at each use.
#pragma once

#include <pybind11/pybind11.h>

#include "ident/plantmodel.hpp"

namespace velmorapid::bind::plantmodel {

namespace py = pybind11;

// plantmodel(u, y, Delay, Slice, CV_INT): the thirteen results.
ident::PlantModel run(py::handle u, py::handle y, py::handle Delay, py::handle Slice, py::handle CV_INT);

// The thirteen results as the host tuple (A, B, C, D, ORDS, Grade, Gh, BND, w, MeanU, STDu, MeanY, STDy).
py::tuple to_host(const ident::PlantModel& r);

}  // namespace velmorapid::bind::plantmodel
