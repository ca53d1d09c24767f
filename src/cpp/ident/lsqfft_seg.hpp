// lsqfft_seg: the ARX fit of lsqfft over several data segments of one record.  Every segment is a window of
// its own, with its own FFT length and its own start and end transient parameters; the shared coefficients'
// blocks of the windows' normal matrices are summed and the merged equations are solved once, directly.
// Segments are rows [first, last] of 1-based inclusive sample numbers; the first row given leaves out its
// first 80 samples.  The delay shift is made inside each window, on the routine's own copy of the inputs.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include <Eigen/Dense>

#include "ident/lsqfft_core.hpp"
#include "numeric/random.hpp"

namespace velmorapid::ident {

// The seed of the generator at every call (before the zero-weight dither is drawn).
inline constexpr std::uint32_t lsqfft_seg_seed = 1704;

// Failures of the caller's data that surface at a later step of the entry, in the order of the steps:
// the output cannot be averaged (after the reseed), its length cannot be taken (before the draw), it cannot
// take the dither in place (after the draw), the inputs cannot be read as numbers (at the first window).
struct SegDataFaults {
    std::exception_ptr at_std, at_draw, at_dither, at_spectra;
};

// U: N x nuo inputs, Y: the output (rows x columns; one column is needed), both the routine's own copies.
// `order` holds the one item n (read where the first window's matrix is made).  Reseeds `rng` with 1704 and
// draws rows(Y) standard normal numbers, at every call, for a dither of weight zero.  `correlator`, when
// given, serves the windows' correlations (its FFT plans and buffers kept for the caller's later fits).
ArxModel lsqfft_seg(Eigen::MatrixXd U, Eigen::MatrixXd Y, const SegmentList& SlInd, const ReadAhead<Index>& order,
                    const DelayList* Delay, numeric::RandomSource& rng, const SegDataFaults& faults = {},
                    numeric::CircularCorrelator* correlator = nullptr);

// The same for callers in C++.
ArxModel lsqfft_seg(const Eigen::MatrixXd& U, const Eigen::MatrixXd& Y, const std::vector<Segment>& SlInd,
                    Index n, const std::vector<Index>* Delay, numeric::RandomSource& rng,
                    numeric::CircularCorrelator* correlator = nullptr);

}  // namespace velmorapid::ident
