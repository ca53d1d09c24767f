// One controlled variable's excluded ranges, read as segment_pick reads SliceInd[k]: the
// host's indexing for the entry, numpy.array(entry, dtype=int64), the two host assertions
// ("SliceInd must be a matrix", "SliceInd must have two columns") and, with assertions
// off, NumPy's own errors where a missing dimension is first read.  Every routine that
// selects segments through segment_pick reads its slices here.
#pragma once

#include <pybind11/pybind11.h>

#include "pyarrays.hpp"

namespace velmorapid::bind::segments {

// SliceInd[k] as an n x 2 matrix of [first, last] rows.
MatrixXi64 slice_entry(py::handle SliceInd, py::handle k);

}  // namespace velmorapid::bind::segments
