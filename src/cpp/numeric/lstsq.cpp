#include "numeric/lstsq.hpp"

#include <algorithm>
#include <limits>

#include <Eigen/SVD>

#include "errors.hpp"

namespace velmorapid::numeric {

LstsqResult lstsq(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B, LstsqRule rule) {
    const Eigen::Index M = A.rows(), N = A.cols(), K = B.cols();
    if (B.rows() != M) throw ValueError("incompatible dimensions");
    if (!A.allFinite() || !B.allFinite()) throw ValueError("array must not contain infs or NaNs");
    LstsqResult r;
    r.x = Eigen::MatrixXd::Zero(N, K);
    if (M == 0 || N == 0) {
        r.sv.resize(0);
        return r;
    }
    Eigen::JacobiSVD<Eigen::MatrixXd, Eigen::ColPivHouseholderQRPreconditioner> svd(
        A, Eigen::ComputeThinU | Eigen::ComputeThinV);
    r.sv = svd.singularValues();
    const double eps = std::numeric_limits<double>::epsilon();
    const double smax = r.sv.size() ? r.sv(0) : 0.0;
    const double factor = rule == LstsqRule::scipy ? eps : eps * static_cast<double>(std::max(M, N));
    const double cut = factor * smax;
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
    if (rank == N && M > N) r.residues = (A * r.x - B).colwise().squaredNorm().transpose();
    return r;
}

}  // namespace velmorapid::numeric
