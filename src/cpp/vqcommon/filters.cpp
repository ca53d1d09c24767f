// Direct-form filtering, Butterworth designs and the simulation helpers of filters.hpp.
#include "vqcommon/filters.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "errors.hpp"
#include "vqcommon/polynomials.hpp"

namespace vqcommon {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using velmorapid::ValueError;
using cplx = std::complex<double>;

namespace {

// b and a normalised by a[0] and padded with zeros to one common length K.
struct NormalisedFilter {
    VectorXd b, a;
    Index K() const { return b.size(); }
};

NormalisedFilter normalise(const VectorXd& b, const VectorXd& a, const char* who) {
    if (b.size() == 0) throw ValueError(std::string(who) + ": the numerator is empty");
    require_denominator(a, who);
    const double a0 = a[0];
    const Index K = std::max(a.size(), b.size());
    NormalisedFilter f{VectorXd::Zero(K), VectorXd::Zero(K)};
    f.b.head(b.size()) = b / a0;
    f.a.head(a.size()) = a / a0;
    return f;
}

// One column through the normalised filter, direct form II transposed, in SciPy's
// order of operations.  x and y step by sx and sy elements; z holds the K - 1 state
// values in and out.
template <int K>
void df2t_fixed(const double* b, const double* a, const double* x, Index sx, double* y, Index sy, Index n,
                double* zio) {
    if constexpr (K == 1) {
        for (Index t = 0; t < n; ++t) y[t * sy] = b[0] * x[t * sx];
    } else {
        std::array<double, K - 1> z;
        std::copy(zio, zio + (K - 1), z.begin());
        std::array<double, K> bb, aa;
        std::copy(b, b + K, bb.begin());
        std::copy(a, a + K, aa.begin());
        for (Index t = 0; t < n; ++t) {
            const double xt = x[t * sx];
            const double yt = z[0] + bb[0] * xt;
            for (int i = 0; i < K - 2; ++i) z[i] = z[i + 1] + xt * bb[i + 1] - yt * aa[i + 1];
            z[K - 2] = xt * bb[K - 1] - yt * aa[K - 1];
            y[t * sy] = yt;
        }
        std::copy(z.begin(), z.end(), zio);
    }
}

// Two columns through the same filter in one loop: their recursions are independent, so the processor
// overlaps the two latency chains.  Each column sees exactly the operations of df2t_fixed.
template <int K>
void df2t_fixed2(const double* b, const double* a, const double* const x[2], Index sx, double* const y[2], Index sy,
                 Index n, double* const zio[2]) {
    static_assert(K >= 2);
    std::array<double, K - 1> z0, z1;
    std::copy(zio[0], zio[0] + (K - 1), z0.begin());
    std::copy(zio[1], zio[1] + (K - 1), z1.begin());
    std::array<double, K> bb, aa;
    std::copy(b, b + K, bb.begin());
    std::copy(a, a + K, aa.begin());
    const double* x0 = x[0];
    const double* x1 = x[1];
    double* y0 = y[0];
    double* y1 = y[1];
    for (Index t = 0; t < n; ++t) {
        const double xt0 = x0[t * sx], xt1 = x1[t * sx];
        const double yt0 = z0[0] + bb[0] * xt0, yt1 = z1[0] + bb[0] * xt1;
        for (int i = 0; i < K - 2; ++i) {
            z0[i] = z0[i + 1] + xt0 * bb[i + 1] - yt0 * aa[i + 1];
            z1[i] = z1[i + 1] + xt1 * bb[i + 1] - yt1 * aa[i + 1];
        }
        z0[K - 2] = xt0 * bb[K - 1] - yt0 * aa[K - 1];
        z1[K - 2] = xt1 * bb[K - 1] - yt1 * aa[K - 1];
        y0[t * sy] = yt0;
        y1[t * sy] = yt1;
    }
    std::copy(z0.begin(), z0.end(), zio[0]);
    std::copy(z1.begin(), z1.end(), zio[1]);
}

void df2t_dynamic(const double* b, const double* a, Index K, const double* x, Index sx, double* y, Index sy,
                  Index n, double* z) {
    for (Index t = 0; t < n; ++t) {
        const double xt = x[t * sx];
        const double yt = z[0] + b[0] * xt;
        for (Index i = 0; i < K - 2; ++i) z[i] = z[i + 1] + xt * b[i + 1] - yt * a[i + 1];
        z[K - 2] = xt * b[K - 1] - yt * a[K - 1];
        y[t * sy] = yt;
    }
}

void df2t(const NormalisedFilter& f, const double* x, Index sx, double* y, Index sy, Index n, double* z) {
    const double* b = f.b.data();
    const double* a = f.a.data();
    switch (f.K()) {
        case 1: return df2t_fixed<1>(b, a, x, sx, y, sy, n, z);
        case 2: return df2t_fixed<2>(b, a, x, sx, y, sy, n, z);
        case 3: return df2t_fixed<3>(b, a, x, sx, y, sy, n, z);
        case 4: return df2t_fixed<4>(b, a, x, sx, y, sy, n, z);
        case 5: return df2t_fixed<5>(b, a, x, sx, y, sy, n, z);
        case 6: return df2t_fixed<6>(b, a, x, sx, y, sy, n, z);
        case 7: return df2t_fixed<7>(b, a, x, sx, y, sy, n, z);
        case 8: return df2t_fixed<8>(b, a, x, sx, y, sy, n, z);
        case 9: return df2t_fixed<9>(b, a, x, sx, y, sy, n, z);
        default: return df2t_dynamic(b, a, f.K(), x, sx, y, sy, n, z);
    }
}

// Two columns at once where a two-column loop exists (2 <= K <= 9); false otherwise.
bool df2t_pair(const NormalisedFilter& f, const double* const x[2], Index sx, double* const y[2], Index sy, Index n,
               double* const z[2]) {
    const double* b = f.b.data();
    const double* a = f.a.data();
    switch (f.K()) {
        case 2: return df2t_fixed2<2>(b, a, x, sx, y, sy, n, z), true;
        case 3: return df2t_fixed2<3>(b, a, x, sx, y, sy, n, z), true;
        case 4: return df2t_fixed2<4>(b, a, x, sx, y, sy, n, z), true;
        case 5: return df2t_fixed2<5>(b, a, x, sx, y, sy, n, z), true;
        case 6: return df2t_fixed2<6>(b, a, x, sx, y, sy, n, z), true;
        case 7: return df2t_fixed2<7>(b, a, x, sx, y, sy, n, z), true;
        case 8: return df2t_fixed2<8>(b, a, x, sx, y, sy, n, z), true;
        case 9: return df2t_fixed2<9>(b, a, x, sx, y, sy, n, z), true;
        default: return false;
    }
}

// Runs every column of x through f into y, two columns at a time where it can; z is (K - 1) x cols,
// updated in place.
void filter_columns(const NormalisedFilter& f, SignalsIn x, SignalsOut y, MatrixXd& z) {
    const Index K1 = std::max<Index>(f.K() - 1, 1);
    MatrixXd zc(K1, 2);
    Index j = 0;
    for (; j + 1 < x.cols(); j += 2) {
        zc.topRows(f.K() - 1) = z.middleCols(j, 2);
        const double* xs[2] = {x.data() + j * x.outerStride(), x.data() + (j + 1) * x.outerStride()};
        double* ys[2] = {y.data() + j * y.outerStride(), y.data() + (j + 1) * y.outerStride()};
        double* zs[2] = {zc.col(0).data(), zc.col(1).data()};
        if (!df2t_pair(f, xs, x.innerStride(), ys, y.innerStride(), x.rows(), zs)) {
            df2t(f, xs[0], x.innerStride(), ys[0], y.innerStride(), x.rows(), zs[0]);
            df2t(f, xs[1], x.innerStride(), ys[1], y.innerStride(), x.rows(), zs[1]);
        }
        z.middleCols(j, 2) = zc.topRows(f.K() - 1);
    }
    for (; j < x.cols(); ++j) {
        zc.col(0).head(f.K() - 1) = z.col(j);
        df2t(f, x.data() + j * x.outerStride(), x.innerStride(), y.data() + j * y.outerStride(), y.innerStride(),
             x.rows(), zc.col(0).data());
        z.col(j) = zc.col(0).head(f.K() - 1);
    }
}

// scipy.signal.butter(n, wc, btype) for a digital low- or high-pass: analogue prototype
// poles, frequency pre-warping at fs = 2, transformation, bilinear map, zpk -> ba.
// Complex quotient by Smith's rule and complex products as numpy.prod rounds them, so
// that the designs below agree with SciPy's to the last bit wherever NumPy's tangent is
// the C library's (it is at the cut-offs 0.001 .. 0.003 and 0.1; at 0.2 and 0.5 NumPy's
// vectorised tangent differs by an ulp and so do the designs).
cplx smith_div(cplx a, cplx b) {
    const double br = b.real(), bi = b.imag();
    if (std::abs(br) >= std::abs(bi)) {
        if (br == 0.0 && bi == 0.0) return {a.real() / std::abs(br), a.imag() / std::abs(br)};
        const double rat = bi / br, scl = 1.0 / (br + bi * rat);
        return {(a.real() + a.imag() * rat) * scl, (a.imag() - a.real() * rat) * scl};
    }
    const double rat = br / bi, scl = 1.0 / (bi + br * rat);
    return {(a.real() * rat + a.imag()) * scl, (a.imag() * rat - a.real()) * scl};
}

// One step of numpy.prod over complex values as NumPy's reduction loop computes it on
// FMA hardware: r1*r2 - i1*i2 and r1*i2 + i1*r2 with the first product kept exact
// (fused multiply-add) and only the second one rounded before the sum.
cplx prod_step(cplx a, cplx b) {
    return {std::fma(a.real(), b.real(), -(a.imag() * b.imag())), std::fma(a.real(), b.imag(), a.imag() * b.real())};
}

DiscreteTF butterworth(int n, double wc, bool high, const char* who) {
    if (n < 1) throw ValueError(std::string(who) + ": the filter order must be a whole number of at least 1");
    if (!(wc > 0.0 && wc < 1.0))
        throw ValueError(std::string(who) + ": the normalised cut-off must lie strictly between 0 and 1");
    constexpr double pi = std::numbers::pi;
    const double fs = 2.0;
    const double warped = 2.0 * fs * std::tan(pi * wc / fs);

    Eigen::VectorXcd p(n);
    for (int i = 0; i < n; ++i) {
        const double m = -n + 1 + 2 * i;
        p[i] = -std::exp(smith_div(cplx(0.0, pi * m), cplx(2.0 * n, 0.0)));
    }
    double k = 1.0;
    if (high) {
        cplx prod_neg_p = 1.0;
        for (auto& pk : p) prod_neg_p = prod_step(prod_neg_p, -pk);
        k = smith_div(1.0, prod_neg_p).real();
        for (auto& pk : p) pk = smith_div(warped, pk);
    } else {
        for (auto& pk : p) pk *= warped;
        k = std::pow(warped, n);
    }
    // Bilinear transform: zeros at 0 (high-pass) map to 1, zeros at infinity to -1.
    const double fs2 = 2.0 * fs;
    cplx num = 1.0, den = 1.0;
    if (high)
        for (int i = 0; i < n; ++i) num = prod_step(num, fs2);
    for (auto& pk : p) den = prod_step(den, fs2 - pk);
    k *= smith_div(num, den).real();
    for (auto& pk : p) pk = smith_div(fs2 + pk, fs2 - pk);

    const Eigen::VectorXcd z = Eigen::VectorXcd::Constant(n, cplx(high ? 1.0 : -1.0));
    return {k * poly_complex(z).real(), poly_complex(p).real()};
}

Index check_signal_rows(SignalsIn U, const MatrixXd& B, const char* who) {
    if (B.rows() == 0 || B.cols() == 0) throw ValueError(std::string(who) + ": B is empty");
    if (U.cols() != B.rows())
        throw ValueError(std::string(who) + ": B has " + std::to_string(B.rows()) +
                         " rows but U has " + std::to_string(U.cols()) + " columns (one row of B per input)");
    return U.rows();
}

// sum_j B_j(q) u_j over the rows of U, samples before the record zero.
template <class Column>
void add_fir(const MatrixXd& B, Index j, const Column& u, Eigen::Ref<VectorXd> v) {
    const Index N = u.size();
    for (Index k = 0; k < B.cols() && k < N; ++k) {
        const double bk = B(j, k);
        if (bk != 0.0) v.tail(N - k) += bk * u.head(N - k);
    }
}

void fir_sum(const MatrixXd& B, SignalsIn U, Eigen::Ref<VectorXd> v) {
    v.setZero();
    VectorXd column;  // a strided column (a row-major host array) copied once for the vectorised passes
    for (Index j = 0; j < B.rows(); ++j) {
        if (U.innerStride() == 1) {
            add_fir(B, j, Eigen::Map<const VectorXd>(U.col(j).data(), U.rows()), v);
        } else {
            column = U.col(j);
            add_fir(B, j, column, v);
        }
    }
}

}  // namespace

void require_denominator(const VectorXd& a, const char* who) {
    if (a.size() == 0) throw ValueError(std::string(who) + ": the denominator is empty");
    if (a[0] == 0.0 || !std::isfinite(a[0]))
        throw ValueError(std::string(who) + ": the first denominator coefficient must be non-zero and finite");
}

void lfilter_into(const VectorXd& b, const VectorXd& a, SignalsIn x, SignalsOut y) {
    const NormalisedFilter f = normalise(b, a, "lfilter");
    if (y.rows() != x.rows() || y.cols() != x.cols())
        throw ValueError("lfilter: the output must have the shape of the input");
    MatrixXd z = MatrixXd::Zero(f.K() - 1, x.cols());
    filter_columns(f, x, y, z);
}

MatrixXd lfilter(const VectorXd& b, const VectorXd& a, const MatrixXd& x) {
    MatrixXd y(x.rows(), x.cols());
    lfilter_into(b, a, x, y);
    return y;
}

VectorXd lfilter(const VectorXd& b, const VectorXd& a, const VectorXd& x) {
    VectorXd y(x.size());
    lfilter_into(b, a, x, y);
    return y;
}

FilterOutput lfilter(const VectorXd& b, const VectorXd& a, const MatrixXd& x, const MatrixXd& zi) {
    const NormalisedFilter f = normalise(b, a, "lfilter");
    if (zi.rows() != f.K() - 1 || zi.cols() != x.cols())
        throw ValueError("lfilter: the initial state must hold max(len(a), len(b)) - 1 = " +
                         std::to_string(f.K() - 1) + " values per signal");
    FilterOutput out{MatrixXd(x.rows(), x.cols()), zi};
    filter_columns(f, x, out.y, out.zf);
    return out;
}

DiscreteTF buttfilthi(int n, double wc) { return butterworth(n, wc, true, "buttfilthi"); }
DiscreteTF buttfilt(int n, double wc) { return butterworth(n, wc, false, "buttfilt"); }

void hipass_into(SignalsIn x, SignalsOut y, double wc) {
    const DiscreteTF f = butterworth(hipass_order, wc, true, "hipass");
    lfilter_into(f.b, f.a, x, y);
}

MatrixXd hipass(const MatrixXd& x, double wc) {
    MatrixXd y(x.rows(), x.cols());
    hipass_into(x, y, wc);
    return y;
}

VectorXd hipass(const VectorXd& x, double wc) {
    VectorXd y(x.size());
    hipass_into(x, y, wc);
    return y;
}

MatrixXd hipass001(const MatrixXd& x) { return hipass(x, hipass001_cutoff); }
VectorXd hipass001(const VectorXd& x) { return hipass(x, hipass001_cutoff); }

MatrixXd add_dly(const MatrixXd& x, const std::vector<long>& d) {
    const Index N = x.rows(), nc = x.cols();
    if (d.size() != 1 && static_cast<Index>(d.size()) != nc)
        throw ValueError("add_dly: give one delay or one per column (" + std::to_string(nc) +
                         " columns, " + std::to_string(d.size()) + " delays)");
    MatrixXd y = MatrixXd::Zero(N, nc);
    for (Index j = 0; j < nc; ++j) {
        const long dj = d.size() == 1 ? d[0] : d[static_cast<std::size_t>(j)];
        const Index shift = static_cast<Index>(std::clamp<long>(dj, -N, N));
        const Index len = N - (shift < 0 ? -shift : shift);
        if (len <= 0) continue;
        if (shift >= 0)
            y.col(j).tail(len) = x.col(j).head(len);
        else
            y.col(j).head(len) = x.col(j).tail(len);
    }
    return y;
}

MatrixXd d_data(const MatrixXd& Y, const std::vector<long>& CV_INT) {
    const Index N = Y.rows(), nc = Y.cols();
    if (CV_INT.size() != 1 && static_cast<Index>(CV_INT.size()) != nc)
        throw ValueError("d_data: give one CV_INT flag or one per column (" + std::to_string(nc) +
                         " columns, " + std::to_string(CV_INT.size()) + " flags)");
    for (long f : CV_INT)
        if (f != 0 && f != 1) throw ValueError("d_data: CV_INT must be 0 or 1");
    MatrixXd dY = Y;
    for (Index j = 0; j < nc; ++j) {
        if ((CV_INT.size() == 1 ? CV_INT[0] : CV_INT[static_cast<std::size_t>(j)]) == 0) continue;
        if (N < 2) {
            dY.col(j).setZero();
            continue;
        }
        dY.col(j).tail(N - 1) = Y.col(j).tail(N - 1) - Y.col(j).head(N - 1);
        dY(0, j) = dY(1, j);
    }
    return dY;
}

// y[t] = b0 y[t] - sum_{i=1..n} a[i] y[t-i] in place, the outputs before the record zero: the all-pole part
// of a simulation.  The terms of lags 2..n are summed first (four partial sums over the reversed
// coefficients), so that a sample waits on the one before it for a single multiply-add.
void all_pole(const NormalisedFilter& f, double* y, Index N) {
    const double* a = f.a.data();
    const double b0 = f.b[0];
    const Index n = f.K() - 1, head = std::min(n, N);
    if (n == 0) {
        for (Index t = 0; t < N; ++t) y[t] = b0 * y[t];
        return;
    }
    for (Index t = 0; t < head; ++t) {  // fewer than n outputs before t
        double s = 0.0;
        for (Index i = 2; i <= t; ++i) s += a[i] * y[t - i];
        double yt = b0 * y[t] - s;
        if (t >= 1) yt -= a[1] * y[t - 1];
        y[t] = yt;
    }
    if (head == N) return;
    const Index L = n - 1;  // r[k] = a[n - k] multiplies y[t - n + k], k = 0 .. n - 2
    VectorXd r(std::max<Index>(L, 0));
    for (Index k = 0; k < L; ++k) r[k] = a[n - k];
    for (Index t = head; t < N; ++t) {
        const double* p = y + t - n;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        Index k = 0;
        for (; k + 4 <= L; k += 4) {
            s0 += r[k] * p[k];
            s1 += r[k + 1] * p[k + 1];
            s2 += r[k + 2] * p[k + 2];
            s3 += r[k + 3] * p[k + 3];
        }
        for (; k < L; ++k) s0 += r[k] * p[k];
        y[t] = (b0 * y[t] - ((s0 + s1) + (s2 + s3))) - a[1] * y[t - 1];
    }
}

void misosim_into(const VectorXd& A, const MatrixXd& B, SignalsIn U, Eigen::Ref<VectorXd> y) {
    const Index N = check_signal_rows(U, B, "misosim");
    const NormalisedFilter f = normalise(VectorXd::Ones(1), A, "misosim");
    if (y.size() != N) throw ValueError("misosim: the output must have one value per row of U");
    fir_sum(B, U, y);
    all_pole(f, y.data(), N);
}

VectorXd misosim(const VectorXd& A, const MatrixXd& B, const MatrixXd& U) {
    VectorXd y(U.rows());
    misosim_into(A, B, U, y);
    return y;
}

VectorXd arxpe(const VectorXd& A, const MatrixXd& B, const MatrixXd& U, const VectorXd& y) {
    const Index N = check_signal_rows(U, B, "arxpe");
    if (A.size() == 0) throw ValueError("arxpe: A is empty");
    if (y.size() != N)
        throw ValueError("arxpe: Y has " + std::to_string(y.size()) + " samples but U has " + std::to_string(N));
    VectorXd e(N);
    fir_sum(B, U, e);
    e = -e;
    for (Index k = 0; k < A.size() && k < N; ++k)
        if (A[k] != 0.0) e.tail(N - k) += A[k] * y.head(N - k);
    return e;
}

void filtini_into(const VectorXd& B, const VectorXd& A, const Eigen::Ref<const VectorXd>& u, double y0,
                  Eigen::Ref<VectorXd> y) {
    const NormalisedFilter f = normalise(B, A, "filtini");
    if (y.size() != u.size()) throw ValueError("filtini: the output must have one value per sample of u");
    const Index K = f.K();
    if (u.size() == 0) return;
    const double u0 = u[0];
    VectorXd z = VectorXd::Zero(std::max<Index>(K - 1, 1));
    for (Index i = 0; i + 1 < K; ++i)
        for (Index k = i + 1; k < K; ++k) z[i] += f.b[k] * u0 - f.a[k] * y0;
    df2t(f, u.data(), 1, y.data(), 1, u.size(), z.data());
}

VectorXd filtini(const VectorXd& B, const VectorXd& A, const VectorXd& u, double y0) {
    VectorXd y(u.size());
    filtini_into(B, A, u, y0, y);
    return y;
}

}  // namespace vqcommon
