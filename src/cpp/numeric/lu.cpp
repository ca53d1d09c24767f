#include "numeric/lu.hpp"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "errors.hpp"

namespace velmorapid::numeric {

namespace {

// ||A^-1||_1 estimated as LAPACK's gecon does it (Higham's refinement of Hager's method,
// dlacn2), from solves with A and A^T: O(n^2) work instead of the inverse's O(n^3).
template <class Solve, class SolveT>
double inverse_norm1_estimate(Eigen::Index n, const Solve& solve, const SolveT& solve_t) {
    auto sign = [](const Eigen::VectorXd& y) {
        return y.unaryExpr([](double v) { return v >= 0.0 ? 1.0 : -1.0; }).eval();
    };
    Eigen::VectorXd x = Eigen::VectorXd::Constant(n, 1.0 / static_cast<double>(n));
    Eigen::VectorXd y = solve(x);
    if (n == 1) return std::fabs(y[0]);
    double est = y.cwiseAbs().sum();
    Eigen::VectorXd xi = sign(y);
    x = solve_t(xi);
    Eigen::Index j;
    x.cwiseAbs().maxCoeff(&j);
    for (int iter = 2; iter <= 5; ++iter) {
        y = solve(Eigen::VectorXd::Unit(n, j));
        const double old = est;
        est = y.cwiseAbs().sum();
        const Eigen::VectorXd s = sign(y);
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
        r.rcond = std::numeric_limits<double>::infinity();
        return r;
    }
    Eigen::MatrixXd LU = A;
    std::vector<Eigen::Index> piv(n);
    for (Eigen::Index k = 0; k < n; ++k) {
        Eigen::Index p = k;
        double best = std::fabs(LU(k, k));
        for (Eigen::Index i = k + 1; i < n; ++i) {
            const double v = std::fabs(LU(i, k));
            if (v > best) { best = v; p = i; }
        }
        piv[k] = p;
        if (LU(p, k) == 0.0) throw LinAlgError(singular_text);
        if (p != k) LU.row(k).swap(LU.row(p));
        const double d = LU(k, k);
        for (Eigen::Index i = k + 1; i < n; ++i) LU(i, k) /= d;
        const Eigen::Index m = n - k - 1;
        if (m > 0) LU.bottomRightCorner(m, m).noalias() -= LU.col(k).tail(m) * LU.row(k).tail(m);
    }
    auto solve = [&](Eigen::MatrixXd X) {
        for (Eigen::Index k = 0; k < n; ++k)
            if (piv[k] != k) X.row(k).swap(X.row(piv[k]));
        LU.triangularView<Eigen::UnitLower>().solveInPlace(X);
        LU.triangularView<Eigen::Upper>().solveInPlace(X);
        return X;
    };
    r.x = solve(B);
    if (rcond == Rcond::skip) {
        r.rcond = std::numeric_limits<double>::quiet_NaN();
        return r;
    }
    // A^T z = b with PA = LU: U^T w = b, L^T v = w, z = P^T v.
    auto solve_transposed = [&](Eigen::VectorXd x) {
        LU.triangularView<Eigen::Upper>().transpose().solveInPlace(x);
        LU.triangularView<Eigen::UnitLower>().transpose().solveInPlace(x);
        for (Eigen::Index k = n - 1; k >= 0; --k)
            if (piv[k] != k) std::swap(x[k], x[piv[k]]);
        return x;
    };
    const double anorm = A.cwiseAbs().colwise().sum().maxCoeff();
    const double inorm = inverse_norm1_estimate(n, solve, solve_transposed);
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
