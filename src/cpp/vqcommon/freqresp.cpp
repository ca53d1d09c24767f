// Horner evaluation of discrete polynomial models on the unit circle (freqresp.hpp).
#include "vqcommon/freqresp.hpp"

#include <cmath>
#include <complex>
#include <string>

#include "errors.hpp"
#include "vqcommon/filters.hpp"

namespace vqcommon {

using Eigen::Index;
using Eigen::MatrixXcd;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using cplx = std::complex<double>;

MatrixXcd misofrq(const VectorXd& A, const MatrixXd& B, const VectorXd& w) {
    require_denominator(A, "misofrq");
    if (B.rows() == 0 || B.cols() == 0) throw velmorapid::ValueError("misofrq: B is empty");
    MatrixXcd G(w.size(), B.rows());
    for (Index i = 0; i < w.size(); ++i) {
        // At w = 0 this is 1 and each polynomial reduces to the sum of its coefficients; at w = pi
        // it is -1, so A = [1, -0.5] gives 1.5.
        const cplx zm1 = std::exp(cplx(0.0, -w[i]));
        // Computed once per frequency and shared by all rows of B. It can still be 0 after the
        // check above: A = [1, -1] at w = 0 makes the row non-finite without an exception.
        const cplx Ai = horner(A, zm1);
        for (Index j = 0; j < B.rows(); ++j) G(i, j) = horner(B.row(j), zm1) / Ai;
    }
    return G;
}

BodeResult d_bode2(const VectorXd& num, const VectorXd& den, const VectorXd& w) {
    require_denominator(den, "d_bode2");
    // Without this check horner would return 0 for an empty row, a plausible-looking zero
    // response.
    if (num.size() == 0) throw velmorapid::ValueError("d_bode2: the numerator is empty");
    BodeResult r{VectorXd(w.size()), VectorXd(w.size())};
    for (Index i = 0; i < w.size(); ++i) {
        const cplx zm1 = std::exp(cplx(0.0, -w[i]));
        const cplx h = horner(num, zm1) / horner(den, zm1);
        r.mag[i] = std::abs(h);
        // A two-sample delay at w = 2 has phase -4, reported as about 2.283.
        r.phase[i] = std::arg(h);
    }
    return r;
}

}  // namespace vqcommon
