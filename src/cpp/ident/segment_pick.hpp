// Segment selection: the excluded sample ranges of one controlled variable turned into the
// selected ranges SlIndk (rows [start, end], 1-based, inclusive) and their sample numbers
// SlSampk.  With at least one exclusion, ranges of 142 samples or fewer are dropped.
// Sample arithmetic wraps like NumPy's int64, since rows are not checked against 1..N.
#pragma once

#include <cstdint>

#include <Eigen/Core>

namespace velmorapid::ident {

using MatrixXi64 = Eigen::Matrix<std::int64_t, Eigen::Dynamic, Eigen::Dynamic>;
using VectorXi64 = Eigen::Matrix<std::int64_t, Eigen::Dynamic, 1>;

struct SegmentSelection {
    MatrixXi64 SlIndk;   // n x 2
    VectorXi64 SlSampk;  // sample numbers, range after range
    bool empty = false;  // nothing selected: both results are (0, 2) arrays
};

// `slices` holds the exclusion rows of SliceInd[k] as converted by the host (any number of
// columns: the first two are read where needed, with NumPy's index errors for missing ones).
SegmentSelection segment_pick(const MatrixXi64& slices, std::int64_t N);

}  // namespace velmorapid::ident
