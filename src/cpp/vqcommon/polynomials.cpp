// Roots, products, root reflection and the zero-order-hold conversions of polynomials.hpp.
#include "vqcommon/polynomials.hpp"

#include <cmath>
#include <complex>
#include <string>

#include <Eigen/Eigenvalues>
#include <unsupported/Eigen/MatrixFunctions>

#include "errors.hpp"

namespace vqcommon {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXcd;
using Eigen::VectorXd;
using velmorapid::ValueError;
using cplx = std::complex<double>;

namespace {

void require_coefficients(const VectorXd& p, const char* who, const char* what) {
    if (p.size() == 0) throw ValueError(std::string(who) + ": the " + what + " is empty");
    if (!p.allFinite()) throw ValueError(std::string(who) + ": the " + what + " holds NaN or infinite values");
}

void require_sample_time(double T, const char* who) {
    if (!(std::isfinite(T) && T > 0.0))
        throw ValueError(std::string(who) + ": the sample time must be a positive finite number");
}

// p without its exact leading zeros (possibly empty).
VectorXd trim_leading(const VectorXd& p) {
    Index first = 0;
    while (first < p.size() && p[first] == 0.0) ++first;
    return p.tail(p.size() - first);
}

// Continuous poles s = log(z) / T of a first- or second-order discrete denominator
// [1, a1(, a2)], returned as the monic continuous denominator.
VectorXd continuous_denominator(const VectorXd& a, double T) {
    auto no_equivalent = [](double z) {
        return ValueError("d2cm2: the discrete pole " + std::to_string(z) +
                          " has no real continuous-time equivalent (a real pole must be positive)");
    };
    if (a.size() == 2) {
        const double z = -a[1];
        if (!(z > 0.0)) throw no_equivalent(z);
        return VectorXd{{1.0, 0.0 - std::log(z) / T}};
    }
    const double a1 = a[1], a2 = a[2];
    const double disc = a1 * a1 - 4.0 * a2;
    if (disc < 0.0) {  // complex pair r e^{+-i theta}
        const double logr = 0.5 * std::log(a2);
        const double theta = std::atan2(std::sqrt(-disc), -a1);
        return VectorXd{{1.0, -2.0 * logr / T, (logr * logr + theta * theta) / (T * T)}};
    }
    const double q = -0.5 * (a1 + std::copysign(std::sqrt(disc), a1));
    const double z1 = q, z2 = q != 0.0 ? a2 / q : 0.0;
    if (!(z1 > 0.0)) throw no_equivalent(z1);
    if (!(z2 > 0.0)) throw no_equivalent(z2);
    const double s1 = std::log(z1) / T, s2 = std::log(z2) / T;
    return VectorXd{{1.0, 0.0 - (s1 + s2), s1 * s2}};
}

}  // namespace

VectorXcd roots(const VectorXd& p) {
    const VectorXd q = trim_leading(p);
    if (q.size() <= 1) return VectorXcd(0);
    Index last = q.size() - 1;
    while (q[last] == 0.0) --last;  // q[0] != 0 stops it
    const Index zeros = q.size() - 1 - last;
    const Index n = last;  // degree of the part without roots at 0
    VectorXcd r(n + zeros);
    if (n > 0) {
        MatrixXd C = MatrixXd::Zero(n, n);
        C.row(0) = -q.segment(1, n).transpose() / q[0];
        if (n > 1) C.diagonal(-1).setOnes();
        Eigen::EigenSolver<MatrixXd> es(C, false);
        r.head(n) = es.eigenvalues();
    }
    r.tail(zeros).setZero();
    return r;
}

VectorXcd poly_complex(const VectorXcd& r) {
    VectorXcd c = VectorXcd::Zero(r.size() + 1);
    c[0] = 1.0;
    for (Index k = 0; k < r.size(); ++k)
        for (Index j = k + 1; j >= 1; --j) c[j] = c[j] - r[k] * c[j - 1];
    return c;
}

VectorXd poly(const VectorXcd& r) { return poly_complex(r).real(); }

VectorXd convolve(const VectorXd& a, const VectorXd& b) {
    if (a.size() == 0 || b.size() == 0) throw ValueError("convolve: empty coefficient row");
    VectorXd c = VectorXd::Zero(a.size() + b.size() - 1);
    for (Index i = 0; i < a.size(); ++i) c.segment(i, b.size()) += a[i] * b;
    return c;
}

bool inside_radius(const VectorXd& p, double rho) {
    // Schur-Cohn recursion on q_k = p_k / rho^k, whose roots are those of p divided by rho: every
    // reflection coefficient q_last / q_0 of magnitude below 1 means every root below rho.  The
    // recursion reuses one buffer; a non-finite step counts as failing.
    const Index n = p.size() - 1;
    if (n <= 0) return true;
    if (!p.allFinite() || p[0] == 0.0) return false;
    VectorXd q(n + 1), t(n + 1);
    double scale = 1.0;
    for (Index k = 0; k <= n; ++k, scale /= rho) q[k] = p[k] * scale;
    for (Index m = n; m >= 1; --m) {
        const double k = q[m] / q[0];
        if (!(std::abs(k) < 1.0)) return false;
        const double g = 1.0 - k * k;
        for (Index i = 0; i < m; ++i) t[i] = (q[i] - k * q[m - i]) / g;
        q.head(m) = t.head(m);
    }
    return true;
}

VectorXd stabpoly(const VectorXd& p) {
    require_coefficients(p, "stabpoly", "polynomial");
    if (p[0] == 0.0) throw ValueError("stabpoly: the leading coefficient must be non-zero");
    // Most rows are stable: a cheap test first, with a margin so wide that the roots computed
    // below could not have put a root outside the circle either; only the others are solved.
    if (inside_radius(p, stable_margin_radius)) return p;
    VectorXcd r = roots(p);
    bool moved = false;
    for (Index k = 0; k < r.size(); ++k)
        if (std::abs(r[k]) > 1.0) {
            r[k] = 1.0 / std::conj(r[k]);
            moved = true;
        }
    if (!moved) return p;
    return p[0] * poly(r);
}

namespace {

// The discretisation of the trimmed rows (den[0] != 0), both results len(den) long.
DiscreteTF c2dm2_trimmed(const VectorXd& num, const VectorXd& den, double T);

}  // namespace

DiscreteTF c2dm2(const VectorXd& num_in, const VectorXd& den_in, double T) {
    require_coefficients(num_in, "c2dm2", "numerator");
    require_coefficients(den_in, "c2dm2", "denominator");
    require_sample_time(T, "c2dm2");
    const VectorXd den = trim_leading(den_in);
    if (den.size() == 0) throw ValueError("c2dm2: the denominator is all zero");
    const VectorXd num = trim_leading(num_in);
    if (num.size() > den.size())
        throw ValueError("c2dm2: the numerator has a higher degree than the denominator (improper model)");
    // Dropped leading zeros of den come back as trailing zeros of both rows: the same
    // polynomials in q^-1, at the length of the given den.
    DiscreteTF out{VectorXd::Zero(den_in.size()), VectorXd::Zero(den_in.size())};
    const DiscreteTF d = c2dm2_trimmed(num, den, T);
    out.b.head(d.b.size()) = d.b;
    out.a.head(d.a.size()) = d.a;
    return out;
}

namespace {

DiscreteTF c2dm2_trimmed(const VectorXd& num, const VectorXd& den, double T) {
    const Index n = den.size() - 1;
    if (n == 0) return {VectorXd::Constant(1, num.size() ? num[0] / den[0] : 0.0), VectorXd::Ones(1)};

    // Controllable realisation of (num / den0) / (den / den0).
    const VectorXd a = den / den[0];
    VectorXd b = VectorXd::Zero(n + 1);
    b.tail(num.size()) = num / den[0];
    MatrixXd M = MatrixXd::Zero(n + 1, n + 1);  // [[A, B], [0, 0]] * T
    M.block(0, 0, 1, n) = -a.tail(n).transpose() * T;
    if (n > 1) M.block(1, 0, n - 1, n - 1).diagonal().setConstant(T);
    M(0, n) = T;
    const VectorXd C = b.tail(n) - b[0] * a.tail(n);
    const double D = b[0];

    const MatrixXd E = M.exp();
    const MatrixXd Ad = E.topLeftCorner(n, n);
    const VectorXd Bd = E.col(n).head(n);

    DiscreteTF out;
    Eigen::EigenSolver<MatrixXd> es(Ad, false);
    out.a = poly(es.eigenvalues());
    // numd = dend * (impulse response): h0 = D, h_k = C Ad^(k-1) Bd.
    VectorXd h(n + 1);
    h[0] = D;
    VectorXd x = Bd;
    for (Index k = 1; k <= n; ++k) {
        h[k] = C.dot(x);
        x = Ad * x;
    }
    out.b = VectorXd::Zero(n + 1);
    for (Index k = 0; k <= n; ++k)
        for (Index j = 0; j <= k; ++j) out.b[k] += out.a[j] * h[k - j];
    return out;
}

}  // namespace

ContinuousTF d2cm2(const VectorXd& num_in, const VectorXd& den_in, double T) {
    require_coefficients(num_in, "d2cm2", "numerator");
    require_coefficients(den_in, "d2cm2", "denominator");
    require_sample_time(T, "d2cm2");
    if (den_in[0] == 0.0) throw ValueError("d2cm2: the first denominator coefficient must be non-zero");
    const Index n = den_in.size() - 1;
    if (n != 1 && n != 2)
        throw ValueError("d2cm2: only first- and second-order models are converted (a denominator of 2 or 3 coefficients)");
    if (num_in.size() > n + 1)
        throw ValueError("d2cm2: the numerator is longer than the denominator");
    const VectorXd a = den_in / den_in[0];
    VectorXd b = VectorXd::Zero(n + 1);
    b.head(num_in.size()) = num_in / den_in[0];

    ContinuousTF out;
    out.den = continuous_denominator(a, T);
    // num/den = b0 + rest/den with b0 the lag-0 coefficient (the coefficient of s^n), and
    // the discretisation is linear in the strictly proper rest: its coefficients solve a
    // small linear system on the discretisations of s^k / den, k = 0 .. n - 1.
    VectorXd basis_num = VectorXd::Zero(n + 1);
    MatrixXd Mb(n, n);
    VectorXd dend;
    for (Index k = 0; k < n; ++k) {
        basis_num.setZero();
        basis_num[n - k] = 1.0;
        const DiscreteTF d = c2dm2(basis_num, out.den, T);
        Mb.col(k) = d.b.tail(n);
        dend = d.a;
    }
    const VectorXd target = b.tail(n) - b[0] * dend.tail(n);
    const VectorXd c = Mb.partialPivLu().solve(target);
    out.num = VectorXd::Zero(n + 1);
    out.num[0] = b[0];
    for (Index k = 0; k < n; ++k) out.num[n - k] = c[k] + b[0] * out.den[n - k];
    return out;
}

}  // namespace vqcommon
