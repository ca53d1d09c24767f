// The identification routines as their module functions run them on host arguments (the same
// conversions, copies and checks in the same order), with the results in C++.  A routine that looks a
// collaborator up by name calls these while the name still holds our own function, so that the direct
// path and a call through the host read the caller's objects alike.  Each is defined in the bind source
// of its module.
#pragma once

#include <pybind11/pybind11.h>

#include "ident/reduce_ct.hpp"
#include "ident/reduce_siso.hpp"

namespace velmorapid::bind::calls {

namespace py = pybind11;

// reduce_siso(A, B, C, D, ORDS, Order), NumPy's global generator its random source.
ident::ReduceSisoResult reduce_siso(py::handle A, py::handle B, py::handle C, py::handle D, py::handle ORDS,
                                    py::handle Order);

// reduce_ct(A, B, C, D, ORDS, Delay, CV_INT, Tident): the C++ results, and Delayc as the host's
// arithmetic on the caller's Delay and int(Tident) makes it (its element type follows Delay's).
struct ReduceCtCall {
    ident::ReduceCtResult r;
    py::object Delayc;
};
ReduceCtCall reduce_ct(py::handle A, py::handle B, py::handle C, py::handle D, py::handle ORDS, py::handle Delay,
                       py::handle CV_INT, py::handle Tident);

// The fourteen-item tuple of reduce_ct.
py::tuple reduce_ct_tuple(const ReduceCtCall& c);

}  // namespace velmorapid::bind::calls
