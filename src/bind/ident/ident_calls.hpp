// The identification routines as their module functions run them on host arguments (the same
// conversions, copies and checks in the same order), with the results in C++.  A routine that looks a
// collaborator up by name calls these while the name still holds our own function, so that the direct
// path and a call through the host read the caller's objects alike.  Each is defined in the bind source
// of its module.
#pragma once

#include <pybind11/pybind11.h>

#include "ident/deadtime_est.hpp"
#include "ident/loopmodel.hpp"
#include "ident/mv_screen.hpp"
#include "ident/plantmodel.hpp"
#include "ident/reduce_ct.hpp"
#include "ident/reduce_siso.hpp"
#include "ident/segment_pick.hpp"
#include "pyargs.hpp"

namespace velmorapid::bind::calls {

namespace py = pybind11;

// plantmodel(u, y, Delay, Slice, CV_INT), its collaborators looked up on velmorapid.tools.plantmodel at each
// use, NumPy's global generator its random source; and its thirteen-item tuple.
ident::PlantModel plantmodel(py::handle u, py::handle y, py::handle Delay, py::handle Slice, py::handle CV_INT);
py::tuple plantmodel_tuple(const ident::PlantModel& r);

// mv_screen(MVdat).
ident::Screening mv_screen(py::handle MVdat);

// segment_pick(SliceInd, k, N).
ident::SegmentSelection segment_pick(py::handle SliceInd, py::handle k, py::handle N);

// deadtime_est(MVdata, CVdata, CV_INT, CVslice), NumPy's global generator its random source.
ident::DelaySearch deadtime_est(py::handle MVdata, py::handle CVdata, py::handle CV_INT, py::handle CVslice);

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

// loopmodel(U, Y, Delayc_in, CV_INT, CVslice, Tident, export_file) on arguments bound to its signature: the
// C++ results, and the three that are host objects (the handed-out dead time, the caller's object or
// reduce_ct's element; the grade as str(); plantmodel's w[100:175]), None on the early exits.
struct LoopModelCall {
    ident::LoopModelResult r;
    py::object Delayc, Grade, w;
};
const Signature& loopmodel_signature();
LoopModelCall loopmodel(const Args& a);

// The twenty-item tuple of loopmodel.
py::tuple loopmodel_tuple(const LoopModelCall& c);

}  // namespace velmorapid::bind::calls
