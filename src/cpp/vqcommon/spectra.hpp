// Spectral estimates of the utility layer: the lag-window (Blackman-Tukey) estimate of the
// cross-spectral matrix of several signals, and the diagonal of its inverse per frequency.
//
// For the columns x_r of X (N samples each, used as they are, no mean removed):
//     R_rc(tau)  = (1/N) sum_t x_r(t + tau) x_c(t),          |tau| <= min(M, N - 1),
//     Phi_rc(w)  = sum_tau W(tau / M) R_rc(tau) exp(-i w tau),
// with the Parzen lag window W (option "P"): 1 - 6k^2 + 6k^3 for k <= 1/2, 2(1 - k)^3 for
// 1/2 < k <= 1. The scaling is that of the covariance sum (no 1/(2 pi)): white noise of
// variance s2 has Phi = s2 at every frequency, the same scale as a residual variance lambda.
// So for signals (u_1 .. u_nu, e) the inverse diagonal [Phi^-1]_jj is 1 / Phi_u for one
// open-loop input, and the error bound 3 sqrt((n / N) lambda |1/A|^2 [Phi^-1]_jj) of a
// high-order ARX model is three standard deviations of the asymptotic theory,
// Var G_j(w) ~ (n / N) Phi_v(w) [Phi_(u,e)(w)^-1]_jj. The Parzen window keeps Phi positive
// semi-definite, so the inverse exists for signals that are not linearly dependent.
#pragma once

#include <Eigen/Dense>
#include <string>

namespace vqcommon {

// Phi on w: row i for w[i], column r*m + c for Phi_rc (m = columns of X); Phi is Hermitian.
// M: lag window width (positive); window: "P" (Parzen), the one window offered.
Eigen::MatrixXcd crsspct(const Eigen::MatrixXd& X, Eigen::Index M, const Eigen::VectorXd& w,
                         const std::string& window);

// For each row of FI (an m x m spectral matrix stored as by crsspct) the diagonal of its
// inverse, real: len(w) x m, column j for signal j. A singular matrix raises LinAlgError.
Eigen::MatrixXd fiinvdia(const Eigen::MatrixXcd& FI, Eigen::Index m);

}  // namespace vqcommon
