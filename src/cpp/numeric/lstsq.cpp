#include "numeric/lstsq.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/QR>
#include <Eigen/SVD>

#include "errors.hpp"

namespace velmorapid::numeric {

namespace {

double rank_cut(LstsqRule rule, Eigen::Index M, Eigen::Index N, double smax) {
    const double eps = std::numeric_limits<double>::epsilon();
    const double factor = rule == LstsqRule::scipy ? eps : eps * static_cast<double>(std::max(M, N));
    return factor * smax;
}

// x = V_r diag(1/s_r) U_r^T B over the singular values above the rule's cut.
template <class Svd>
void solve_by_svd(const Svd& svd, const Eigen::MatrixXd& B, LstsqRule rule, Eigen::Index M, Eigen::Index N,
                  LstsqResult& r) {
    r.sv = svd.singularValues();
    const double cut = rank_cut(rule, M, N, r.sv.size() ? r.sv(0) : 0.0);
    Eigen::Index rank = 0;
    for (Eigen::Index i = 0; i < r.sv.size(); ++i)
        if (r.sv(i) > cut) ++rank;
    r.rank = rank;
    if (rank > 0) {
        const auto U = svd.matrixU().leftCols(rank);
        const auto V = svd.matrixV().leftCols(rank);
        Eigen::MatrixXd UtB = U.transpose() * B;
        for (Eigen::Index i = 0; i < rank; ++i) UtB.row(i) /= r.sv(i);
        r.x = V * UtB;
    }
}

// Householder QR of the tall A in place, Q^T applied to the columns of B as each reflector is formed:
// for column k the tail x below the diagonal gives beta = -sign(c0) |(c0, x)|, tau = (beta - c0) / beta
// and v = [1, x / (c0 - beta)] (LAPACK's and Eigen's reflector), and every later column and every column
// of B takes a -= tau (v^T a) v from one dot product with x and one update along it.  The reflectors are
// not kept; R is left in the upper triangle of A, the rest of A holds the unscaled tails.
void householder_qr_apply(Eigen::Ref<Eigen::MatrixXd> A, Eigen::Ref<Eigen::MatrixXd> B) {
    const Eigen::Index M = A.rows(), N = A.cols();
    for (Eigen::Index k = 0; k < N; ++k) {
        const Eigen::Index m = M - k - 1;
        const auto x = A.col(k).tail(m);
        const double tail = x.squaredNorm();
        if (tail <= std::numeric_limits<double>::min()) continue;  // already e_k: the identity
        const double c0 = A(k, k);
        double beta = std::sqrt(c0 * c0 + tail);
        if (c0 >= 0.0) beta = -beta;
        const double scale = 1.0 / (c0 - beta), tau = (beta - c0) / beta;
        A(k, k) = beta;
        const auto reflect = [&](auto a) {  // a: a column from row k on
            const double f = tau * (a[0] + scale * x.dot(a.tail(m)));
            a[0] -= f;
            a.tail(m) -= (f * scale) * x;
        };
        for (Eigen::Index j = k + 1; j < N; ++j) reflect(A.col(j).tail(m + 1));
        for (Eigen::Index j = 0; j < B.cols(); ++j) reflect(B.col(j).tail(m + 1));
    }
}

[[noreturn]] void throw_no_convergence() { throw LinAlgError("SVD did not converge in Linear Least Squares"); }

// The rule's treatment of non-finite data: SciPy's finite check refuses them; NumPy's LAPACK
// driver does not converge on a non-finite matrix and carries a non-finite target into x.
void check_finite(const Eigen::Ref<const Eigen::MatrixXd>& A, const Eigen::MatrixXd& B, LstsqRule rule) {
    if (rule == LstsqRule::numpy) {
        if (!A.allFinite()) throw_no_convergence();
    } else if (!A.allFinite() || !B.allFinite()) {
        throw ValueError("array must not contain infs or NaNs");
    }
}

}  // namespace

LstsqResult lstsq(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B, LstsqRule rule) {
    const Eigen::Index M = A.rows(), N = A.cols(), K = B.cols();
    if (B.rows() != M) throw ValueError("incompatible dimensions");
    check_finite(A, B, rule);
    LstsqResult r;
    r.x = Eigen::MatrixXd::Zero(N, K);
    if (M == 0 || N == 0) {
        r.sv.resize(0);
        return r;
    }
    Eigen::JacobiSVD<Eigen::MatrixXd, Eigen::ColPivHouseholderQRPreconditioner> svd(
        A, Eigen::ComputeThinU | Eigen::ComputeThinV);
    solve_by_svd(svd, B, rule, M, N, r);
    if (r.rank == N && M > N) r.residues = (A * r.x - B).colwise().squaredNorm().transpose();
    return r;
}

LstsqResult lstsq_tall(Eigen::Ref<Eigen::MatrixXd> A, const Eigen::MatrixXd& B, LstsqRule rule) {
    const Eigen::Index M = A.rows(), N = A.cols(), K = B.cols();
    if (M < N || N == 0) return lstsq(A, B, rule);
    if (B.rows() != M) throw ValueError("incompatible dimensions");
    if (rule == LstsqRule::scipy) check_finite(A, B, rule);
    LstsqResult r;
    r.x = Eigen::MatrixXd::Zero(N, K);
    Eigen::MatrixXd QtB = B;
    householder_qr_apply(A, QtB);
    const Eigen::MatrixXd R = A.topRows(N).triangularView<Eigen::Upper>();
    // Every entry of A reaches R (through a reflector's norm or dot products, or as an entry of R),
    // so a non-finite A shows in R without a pass over A; so does a finite A whose norms overflow.
    if (rule == LstsqRule::numpy && !R.allFinite()) throw_no_convergence();
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(R, Eigen::ComputeFullU | Eigen::ComputeFullV);
    solve_by_svd(svd, QtB.topRows(N), rule, M, N, r);
    if (r.rank == N && M > N) {
        // the part of Q^T B that no combination of A's columns reaches
        r.residues = QtB.bottomRows(M - N).colwise().squaredNorm().transpose();
    }
    return r;
}

}  // namespace velmorapid::numeric
