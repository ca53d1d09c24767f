// lsqfft: high-order ARX model of one output on several delayed inputs, fitted over one data record by
// least squares from the record's lagged-channel normal matrix (see lsqfft_core.hpp).  Order n uses every
// channel at lags 0..n.
#pragma once

#include <Eigen/Dense>

#include "ident/lsqfft_core.hpp"

namespace velmorapid::ident {

// U: N x nuo inputs, already shifted by their delays; Y: the output as an N x 1 column (other shapes raise
// the host's errors for joining it to the inputs); `order` holds the one item n >= 0, read once the data have
// passed.  The reduced normal equations are solved by SVD least squares (minimum norm, SciPy's rank rule).
ArxModel lsqfft(const Eigen::MatrixXd& U, const Eigen::MatrixXd& Y, const ReadAhead<Index>& order);

// The same for callers in C++.
ArxModel lsqfft(const Eigen::MatrixXd& U, const Eigen::VectorXd& Y, Index n);

}  // namespace velmorapid::ident
