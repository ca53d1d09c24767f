// Screening of a data matrix (samples down the rows): columns that never change (exactly
// equal samples, no tolerance) and pairs of columns whose covariance of normalised data
// exceeds 0.9999.  The normalisation divides by N and the covariance by N - 1, so a pair is
// reported when its Pearson correlation exceeds 0.9999 (N - 1) / N.
#pragma once

#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

#include <Eigen/Core>

namespace velmorapid::ident {

struct Screening {
    std::vector<Eigen::Index> ConstIndx;
    std::vector<std::pair<Eigen::Index, Eigen::Index>> CorIndx;
};

// Real data, with NumPy's RuntimeWarnings for float data (differences, normalisation,
// covariance); `exact` (optional, same shape) holds integer data whose constant test must
// be exact where doubles could not tell values apart (integer differences never warn).
Screening mv_screen(const Eigen::MatrixXd& MVdat,
                    const Eigen::Matrix<std::int64_t, Eigen::Dynamic, Eigen::Dynamic>* exact = nullptr);
// Complex data, compared as NumPy compares complex numbers (real part first); only the
// zero-std warning is emitted.
Screening mv_screen(const Eigen::MatrixXcd& MVdat);

}  // namespace velmorapid::ident
