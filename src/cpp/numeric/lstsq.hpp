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

// Non-finite data as each library meets them: with the SciPy rule ValueError "array must not
// contain infs or NaNs" (its finite check); with the NumPy rule a non-finite A raises
// LinAlgError "SVD did not converge in Linear Least Squares" and a non-finite B gives a
// non-finite x.
LstsqResult lstsq(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B, LstsqRule rule = LstsqRule::scipy);

// The same minimum-norm solution, rank, singular values and residues for a tall, thin A
// (M >= N, as a regression with many samples and few parameters): Householder QR of A in
// place (A is overwritten), Q^T applied to B, then the SVD of the small triangle R, whose
// singular values are A's.  No normal equations and no M x N factor U are formed.  Wide
// matrices go to lstsq.  Same errors as lstsq; with the NumPy rule a finite A whose column
// norms overflow also raises LinAlgError (the non-finite values reach R either way).
LstsqResult lstsq_tall(Eigen::Ref<Eigen::MatrixXd> A, const Eigen::MatrixXd& B, LstsqRule rule = LstsqRule::numpy);

}  // namespace velmorapid::numeric
