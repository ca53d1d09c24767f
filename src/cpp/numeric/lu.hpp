// Dense LU solve with partial pivoting (LAPACK getrf/getrs order: the first largest pivot
// of each column), as scipy.linalg.solve does it.  An exactly zero pivot raises
// LinAlgError; a nearly singular system is solved as it stands, and its reciprocal
// condition number in the 1-norm is returned so that a caller can warn as SciPy does.
#pragma once

#include <string>

#include <Eigen/Core>

namespace velmorapid::numeric {

struct LuSolveResult {
    Eigen::MatrixXd x;
    double rcond = 0.0;  // 1 / (||A||_1 ||A^-1||_1); NaN when not estimated
};

// Whether lu_solve estimates rcond (scipy.linalg.solve does, numpy.linalg.solve does not).
enum class Rcond { estimate, skip };

// Raises ValueError "array must not contain infs or NaNs" for non-finite input,
// ValueError for a non-square A or mismatched B, LinAlgError(singular_text) for an exactly
// zero pivot.
LuSolveResult lu_solve(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B,
                       const std::string& singular_text = "Matrix is singular.", Rcond rcond = Rcond::estimate);

// scipy.linalg.solve's warning for an ill-conditioned system (rcond < dlamch("E")), through
// host_warn; does nothing for a well-conditioned one.
void warn_if_ill_conditioned(double rcond);

}  // namespace velmorapid::numeric
