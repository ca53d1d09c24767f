// Output-error fit of y(t) = B(q^-1) / A(q^-1) u(t - Delay) + e(t) for one input: a plain ARX pass and
// four Steiglitz-McBride passes give two start models, each refined by `iter` full Gauss-Newton steps; the
// refined model whose simulated output error has the smaller variance wins (the Steiglitz-McBride start on
// ties and NaN).  A = [1, a1 .. a_na] and B = [b0 .. b_(nb-1)] ascending in q^-1, the dead time not in B.
#pragma once

#include <functional>

#include <Eigen/Core>

namespace velmorapid::ident {

struct OuterrFitResult {
    Eigen::VectorXd Ap;  // na + 1 values, Ap[0] = 1, roots inside or on the unit circle
    Eigen::VectorXd Bp;  // nb values
};

// U and Y of N samples each; na >= 0 and nb >= 1 (ValueError otherwise); Delay >= 0 zero-filled samples
// (the input is all zero beyond N); N >= max(na, nb), where N = max(na, nb) leaves no rows to fit and every
// solution is 0.  Non-finite regressors raise LinAlgError "SVD did not converge in Linear Least Squares".
// `iter` is read when the first refinement starts, after the passes.
OuterrFitResult outerr_fit(const Eigen::VectorXd& U, const Eigen::VectorXd& Y, Eigen::Index na, Eigen::Index nb,
                           Eigen::Index Delay, const std::function<Eigen::Index()>& iter);
OuterrFitResult outerr_fit(const Eigen::VectorXd& U, const Eigen::VectorXd& Y, Eigen::Index na, Eigen::Index nb,
                           Eigen::Index Delay, Eigen::Index iter);

}  // namespace velmorapid::ident
