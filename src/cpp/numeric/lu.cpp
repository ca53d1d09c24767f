#include "numeric/lu.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "errors.hpp"

namespace velmorapid::numeric {

LuSolveResult lu_solve(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B, const std::string& singular_text) {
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
    const double anorm = A.cwiseAbs().colwise().sum().maxCoeff();
    const Eigen::MatrixXd inv = solve(Eigen::MatrixXd::Identity(n, n));
    const double inorm = inv.cwiseAbs().colwise().sum().maxCoeff();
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
