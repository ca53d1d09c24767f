/*
 * Solves a dense square system from one pivoted LU factorization and can reuse the factors to
 * estimate how well conditioned the matrix is. Input checks come first, then the test for zero
 * pivots, then the solve. The estimator sees the matrix only through two solve callbacks, so the
 * inverse is not formed. A caller passes the resulting rcond to the warning function itself.
 */
#include "numeric/lu.hpp"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include <Eigen/LU>

#include "errors.hpp"

namespace velmorapid::numeric {

namespace {

// ||A^-1||_1 estimated as LAPACK's gecon does it (Higham's refinement of Hager's method,
// dlacn2), from solves with A and A^T: O(n^2) work instead of the inverse's O(n^3).
template <class Solve, class SolveT>
double inverse_norm1_estimate(Eigen::Index n, const Solve& solve, const SolveT& solve_t) {
    // Zero counts as +1, so sign vectors hold only 1 and -1 and can be compared exactly.
    auto sign = [](const Eigen::VectorXd& y) {
        return y.unaryExpr([](double v) { return v >= 0.0 ? 1.0 : -1.0; }).eval();
    };
    Eigen::VectorXd x = Eigen::VectorXd::Constant(n, 1.0 / static_cast<double>(n));
    Eigen::VectorXd y = solve(x);
    // With one unknown the solve of 1 is the inverse itself; returning here also keeps n - 1 below
    // from being a zero divisor.
    if (n == 1) return std::fabs(y[0]);
    double est = y.cwiseAbs().sum();
    Eigen::VectorXd xi = sign(y);
    x = solve_t(xi);
    Eigen::Index j;
    x.cwiseAbs().maxCoeff(&j);
    for (int iter = 2; iter <= 5; ++iter) {
        // This solve yields column j of the inverse, whose 1-norm is a lower bound for the norm
        // sought.
        y = solve(Eigen::VectorXd::Unit(n, j));
        const double old = est;
        est = y.cwiseAbs().sum();
        const Eigen::VectorXd s = sign(y);
        // A repeated sign pattern would lead back to the same column, and an estimate that stops
        // growing has nothing more to give.
        if (s == xi || est <= old) {
            est = std::max(est, old);
            break;
        }
        xi = s;
        x = solve_t(xi);
        const Eigen::Index jlast = j;
        x.cwiseAbs().maxCoeff(&j);
        if (std::fabs(x[jlast]) == std::fabs(x[j])) break;
    }
    Eigen::VectorXd alt(n);
    for (Eigen::Index i = 0; i < n; ++i)
        alt[i] = (i % 2 ? -1.0 : 1.0) * (1.0 + static_cast<double>(i) / static_cast<double>(n - 1));
    // alt has 1-norm 3n/2 (n = 3: 1 + 1.5 + 2 = 4.5), so this ratio is another lower bound, for
    // matrices where the iteration stalls too low.
    const double t = 2.0 * solve(alt).cwiseAbs().sum() / (3.0 * static_cast<double>(n));
    return std::max(est, t);
}

}  // namespace

LuSolveResult lu_solve(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B, const std::string& singular_text,
                       Rcond rcond) {
    const Eigen::Index n = A.rows();
    if (A.cols() != n) throw ValueError("expected square matrix");
    if (B.rows() != n) throw ValueError("Input b has to have same number of rows as input a");
    if (!A.allFinite() || !B.allFinite()) throw ValueError("array must not contain infs or NaNs");
    LuSolveResult r;
    if (n == 0) {
        r.x = Eigen::MatrixXd(0, B.cols());
        // Infinity keeps the ill-conditioning warning quiet for an empty system.
        r.rcond = std::numeric_limits<double>::infinity();
        return r;
    }
    // Eigen's blocked factorization takes the first largest pivot of each column, as getrf does.
    const Eigen::PartialPivLU<Eigen::MatrixXd> lu(A);
    const Eigen::MatrixXd& LU = lu.matrixLU();
    for (Eigen::Index k = 0; k < n; ++k)
        if (LU(k, k) == 0.0) throw LinAlgError(singular_text);
    auto solve = [&](const auto& X) { return lu.solve(X).eval(); };
    r.x = solve(B);
    if (rcond == Rcond::skip) {
        r.rcond = std::numeric_limits<double>::quiet_NaN();
        return r;
    }
    auto solve_transposed = [&](const Eigen::VectorXd& x) { return lu.transpose().solve(x).eval(); };
    const double anorm = A.cwiseAbs().colwise().sum().maxCoeff();
    const double inorm = inverse_norm1_estimate(n, solve, solve_transposed);
    // An estimate that is not finite counts as singular, 0. For diag(1, 1e-20) the norms are 1 and
    // 1e20, so rcond is 1e-20 and the warning fires. A skipped estimate is NaN, which fails the
    // warning's comparison.
    r.rcond = (anorm == 0.0 || !std::isfinite(inorm)) ? 0.0 : 1.0 / (anorm * inorm);
    return r;
}

void warn_if_ill_conditioned(double rcond) {
    // LAPACK's dlamch('E'), the relative machine precision (half of DBL_EPSILON), and the
    // six significant digits of SciPy's message.
    if (rcond < std::numeric_limits<double>::epsilon() / 2) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "Ill-conditioned matrix (rcond=%.6g): result may not be accurate.", rcond);
        host_warn(Warning::LinAlg, buf);
    }
}

}  // namespace velmorapid::numeric
