// One controlled variable's excluded ranges, read as segment_pick reads SliceInd[k]: the
// host's indexing for the entry, numpy.array(entry, dtype=int64), the two host assertions
// ("SliceInd must be a matrix", "SliceInd must have two columns") and, with assertions
// off, NumPy's own errors where a missing dimension is first read.  Every routine that
// selects segments through segment_pick reads its slices here.
#pragma once

#include <pybind11/pybind11.h>

#include "ident/segment_pick.hpp"
#include "pyarrays.hpp"

namespace velmorapid::bind::segments {

// SliceInd[k] as an n x 2 matrix of [first, last] rows.
MatrixXi64 slice_entry(py::handle SliceInd, py::handle k);

// segment_pick's two results as the host receives them: (SlIndk, SlSampk), both (0, 2) when nothing is
// selected.
py::tuple to_host(const ident::SegmentSelection& sel);

// numpy.asarray(SlSampk) for its use as SlSampk - 1 in an index: integer or boolean values, else NumPy's
// IndexError "arrays used as indices must be of integer (or boolean) type".
py::array index_array(py::handle SlSampk);

// The same as the one-dimensional list of 1-based sample numbers that the routines address rows with
// (ValueError naming `fn` for another number of dimensions).
VectorXi64 sample_numbers(py::handle SlSampk, const char* fn, const char* what);

}  // namespace velmorapid::bind::segments
