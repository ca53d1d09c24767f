// Three-order segmented FFT least-squares estimator: three ARX models of one output on all
// inputs, of orders n1, n2 and n, from one pass over the selected data segments.  Every
// window's correlations are computed once, for the highest order; the normal matrices of all
// three orders are read from them, merged over the segments (shared coefficients summed,
// each window keeping its own transient parameters) and solved directly (LU), in the order
// n1, n2, n.  Segments are rows [first, last] of 1-based inclusive sample numbers; the first
// row given leaves out its first 60 samples.  The delay shift is made inside each window.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "ident/lsqfft_core.hpp"

namespace velmorapid::ident {

struct TriModels {
    ArxModel m1, m2, m3;  // orders n1, n2, n
};

// The raised orders (order + 1: lags per channel) as the host delivered them; each is read
// where the estimator first needs it.
struct TriOrders {
    ReadAhead<Index> L1, L2, L;
};

// U: N x nuo inputs, Y: the output (one column is needed), both the routine's own copies;
// `faults`: the caller's output at the first cut (not two-dimensional), its inputs at the
// first spectra (not numbers).
// A SlInd without rows raises UnboundLocalError naming JhJ1; windows too short for the lags
// raise the index and value errors of the FFT route; an exactly singular system raises
// LinAlgError and an ill-conditioned one warns, as scipy.linalg.solve does.  The generator
// of random numbers is not used.
TriModels lsqfft_tri(Eigen::MatrixXd U, const Eigen::MatrixXd& Y, const SegmentList& SlInd, const TriOrders& orders,
                     const DelayList* Delay, const WindowFaults& faults = {});

// The same for callers in C++, with the orders as passed (n1, n2 <= n).
TriModels lsqfft_tri(const Eigen::MatrixXd& U, const Eigen::MatrixXd& Y, const std::vector<Segment>& SlInd,
                     Index n1, Index n2, Index n, const std::vector<Index>* Delay);

}  // namespace velmorapid::ident
