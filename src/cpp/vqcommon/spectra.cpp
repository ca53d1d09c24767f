// Lag-window cross-spectral matrix and the diagonal of its inverse; formulas in spectra.hpp.
#include "vqcommon/spectra.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "errors.hpp"
#include "numeric/correlate.hpp"
#include "numeric/fft.hpp"

namespace vqcommon {

using Eigen::Index;
using Eigen::MatrixXcd;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using velmorapid::ValueError;

namespace {

double parzen(double k) {
    k = std::abs(k);
    if (k <= 0.5) return 1.0 - 6.0 * k * k + 6.0 * k * k * k;
    if (k <= 1.0) return 2.0 * (1.0 - k) * (1.0 - k) * (1.0 - k);
    return 0.0;
}

// Cs(i, t) = cos(w_i t), Sn(i, t) = sin(w_i t) for t = 0 .. T - 1: the sine and cosine of w_i (B q) and of
// w_i s (s < B) combined by the angle-addition formulas, a few units in the last place from the direct
// evaluation at 1 / 8 of its cost (B = 16).
void trig_table(const VectorXd& w, Index T, MatrixXd& Cs, MatrixXd& Sn) {
    constexpr Index B = 16;
    const Index nw = w.size();
    Cs.resize(nw, T);
    Sn.resize(nw, T);
    double cs[B], ss[B];
    for (Index i = 0; i < nw; ++i) {
        for (Index s = 0; s < B; ++s) {
            cs[s] = std::cos(w[i] * double(s));
            ss[s] = std::sin(w[i] * double(s));
        }
        for (Index q = 0; q * B < T; ++q) {
            const double a = w[i] * double(q * B), cq = std::cos(a), sq = std::sin(a);
            for (Index s = 0; s < B && q * B + s < T; ++s) {
                Cs(i, q * B + s) = cq * cs[s] - sq * ss[s];
                Sn(i, q * B + s) = sq * cs[s] + cq * ss[s];
            }
        }
    }
}

}  // namespace

MatrixXcd crsspct(const MatrixXd& X, Index M, const VectorXd& w, const std::string& window) {
    if (window != "P")
        throw ValueError("crsspct: unknown lag window \"" + window + "\" (\"P\", the Parzen window, is offered)");
    if (M < 1) throw ValueError("crsspct: the lag window width must be at least 1, got " + std::to_string(M));
    const Index N = X.rows(), m = X.cols();
    if (N == 0 || m == 0) throw ValueError("crsspct: X must have at least one row and one column");
    if (!X.allFinite()) throw ValueError("crsspct: X must not contain NaN or inf");
    if (!w.allFinite()) throw ValueError("crsspct: w must not contain NaN or inf");

    // Covariances at lags -Mw..Mw from one zero-padded FFT per signal and one inverse per pair; the padding
    // to at least N + Mw samples keeps the circular correlation free of wrap-around at those lags.
    const Index Mw = std::min(M, N - 1);
    std::vector<const double*> cols;
    for (Index r = 0; r < m; ++r) cols.push_back(X.col(r).data());
    // C(Mw + k, p) = sum_s x_r(s) x_c(s + k) for the pair p = (r, c), r <= c
    const MatrixXd C = velmorapid::numeric::CircularCorrelator().correlate(cols, N, velmorapid::numeric::next_pow2(N + Mw), Mw);
    const Index npair = m * (m + 1) / 2;
    // Lag-windowed covariances g(t) = sum_s x_r(s + t) x_c(s) / N folded into even (g(t) + g(-t)) and odd
    // (g(t) - g(-t)) parts; column p for the pair (r, c), r <= c.
    MatrixXd Ev(Mw + 1, npair), Od(Mw + 1, npair);
    for (Index p = 0; p < npair; ++p) {
        Ev(0, p) = C(Mw, p) / double(N);
        Od(0, p) = 0.0;
        for (Index t = 1; t <= Mw; ++t) {
            const double wt = parzen(double(t) / double(M)) / double(N);
            const double gp = wt * C(Mw - t, p), gm = wt * C(Mw + t, p);
            Ev(t, p) = gp + gm;
            Od(t, p) = gp - gm;
        }
    }
    // Phi_rc(w) = sum_t Ev(t) cos(w t) - i sum_t Od(t) sin(w t).
    const Index nw = w.size();
    MatrixXd Cs, Sn;
    trig_table(w, Mw + 1, Cs, Sn);
    const MatrixXd Re = Cs * Ev, Im = Sn * Od;
    MatrixXcd Phi(nw, m * m);
    Index p = 0;
    for (Index r = 0; r < m; ++r)
        for (Index c = r; c < m; ++c, ++p)
            for (Index i = 0; i < nw; ++i) {
                const std::complex<double> z(Re(i, p), -Im(i, p));
                Phi(i, r * m + c) = z;
                Phi(i, c * m + r) = std::conj(z);
            }
    return Phi;
}

MatrixXd fiinvdia(const MatrixXcd& FI, Index m) {
    if (m < 1) throw ValueError("fiinvdia: the number of signals m must be at least 1, got " + std::to_string(m));
    if (m > FI.cols() || FI.cols() != m * m)
        throw ValueError("fiinvdia: FI must have m * m columns (one m x m spectral matrix per row) for m = " +
                         std::to_string(m) + ", got " + std::to_string(FI.cols()));
    if (!FI.allFinite()) throw ValueError("fiinvdia: FI must not contain NaN or inf");
    const Index nw = FI.rows();
    MatrixXd out(nw, m);
    MatrixXcd P(m, m);
    for (Index i = 0; i < nw; ++i) {
        for (Index r = 0; r < m; ++r)
            for (Index c = 0; c < m; ++c) P(r, c) = FI(i, r * m + c);
        Eigen::PartialPivLU<MatrixXcd> lu(P);
        const MatrixXcd& LU = lu.matrixLU();
        for (Index k = 0; k < m; ++k)
            if (LU(k, k) == 0.0)
                throw velmorapid::LinAlgError("fiinvdia: the spectral matrix at frequency index " + std::to_string(i) +
                                              " is singular");
        const MatrixXcd inv = lu.inverse();
        for (Index j = 0; j < m; ++j) out(i, j) = inv(j, j).real();
    }
    return out;
}

}  // namespace vqcommon
