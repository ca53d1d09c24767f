// Frequency responses of discrete polynomial models on a grid of normalised frequencies.
//
// Conventions: rows in ascending powers of q^-1 (lag 0 first), frequencies w in
// rad/sample; a row p is evaluated at z^-1 = e^(-i w) by Horner's rule, as
// scipy.signal.freqz(b, a, worN=w) does.  The denominator follows the rule of the filters
// (require_denominator: non-empty, lag-0 coefficient non-zero and finite); other
// non-finite coefficients propagate into the response.
//  - d_bode2 returns the magnitude and, second, the phase in radians (the angle of the
//    complex response, not unwrapped).
#pragma once

#include <complex>

#include <Eigen/Dense>

namespace vqcommon {

// p(z^-1) = sum_k p[k] z^-k by Horner's rule at zm1 = z^-1 (e^(-i w) on the unit circle);
// any row of coefficients with size() and operator[].
template <class Row>
std::complex<double> horner(const Row& p, std::complex<double> zm1) {
    std::complex<double> acc = 0.0;
    for (Eigen::Index k = p.size() - 1; k >= 0; --k) acc = acc * zm1 + p[k];
    return acc;
}

// Complex response B_j(e^-iw) / A(e^-iw): one row per frequency, one column per row of B.
Eigen::MatrixXcd misofrq(const Eigen::VectorXd& A, const Eigen::MatrixXd& B, const Eigen::VectorXd& w);

struct BodeResult {
    Eigen::VectorXd mag;    // |num / den| at each frequency of w
    Eigen::VectorXd phase;  // arg(num / den), radians
};
BodeResult d_bode2(const Eigen::VectorXd& num, const Eigen::VectorXd& den, const Eigen::VectorXd& w);

}  // namespace vqcommon
