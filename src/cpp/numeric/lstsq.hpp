// Linear least squares by the singular value decomposition, minimum-norm where the
// matrix is rank deficient, with the rank rule of the library a routine stands in for:
//   LstsqRule::scipy  scipy.linalg.lstsq(a, b) (gelsd, cond None): s <= eps * s_max is zero
//   LstsqRule::numpy  numpy.linalg.lstsq(a, b, rcond=None): s <= eps * max(M, N) * s_max is zero
#pragma once

#include <Eigen/Core>

namespace velmorapid::numeric {

enum class LstsqRule { scipy, numpy };

struct LstsqResult {
    Eigen::MatrixXd x;          // N x K solution
    Eigen::VectorXd residues;   // per column, only when rank == N < M (else empty)
    Eigen::Index rank = 0;
    Eigen::VectorXd sv;         // singular values, descending
};

// Raises ValueError "array must not contain infs or NaNs" for non-finite input, as both
// libraries' finite checks do.
LstsqResult lstsq(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B, LstsqRule rule = LstsqRule::scipy);

}  // namespace velmorapid::numeric
