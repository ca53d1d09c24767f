// Circular cross-correlations of several real channels at small lags, through FFTs.
// Channels x_0..x_{m-1} of N samples are extended with zeros to n >= N samples; for every pair r <= s and
// lag k in -K..K the result holds c_rs[k] = sum_{t < n} x_r[t] x_s[(t + k) mod n] (unnormalised).
#pragma once

#include <memory>
#include <span>
#include <vector>

#include <Eigen/Core>

#include "numeric/fft.hpp"

namespace velmorapid::numeric {

class CircularCorrelator {
public:
    // Position of the pair (r, s), r <= s, among the pairs of m channels in row-major order.
    static Eigen::Index pair_index(Eigen::Index r, Eigen::Index s, Eigen::Index m) {
        return r * m - r * (r - 1) / 2 + (s - r);
    }

    // x: m pointers to N contiguous samples each; 1 <= N <= n; K >= 0.  Returns (2K + 1) x m(m + 1)/2: row
    // K + k, column pair_index(r, s, m) holds c_rs[k].  Plans are made once per length n and kept for later
    // calls on the same object (and come from the process-wide pool of idle plans).
    Eigen::MatrixXd correlate(std::span<const double* const> x, Eigen::Index N, Eigen::Index n, Eigen::Index K);

private:
    BufferedRealFft& plan(Eigen::Index n);
    void spectra(std::span<const double* const> x, Eigen::Index N, Eigen::Index n);
    std::vector<PooledRealFft> plans_;
    AlignedComplex spectra_;  // n/2 + 1 bins per channel, every column aligned; kept for later calls
    Eigen::Index spectra_size_ = 0;
};

}  // namespace velmorapid::numeric
