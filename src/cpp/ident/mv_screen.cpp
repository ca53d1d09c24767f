#include "ident/mv_screen.hpp"

#include <cmath>

#include "errors.hpp"

namespace velmorapid::ident {

namespace {

bool above(double v, double t) { return v > t; }
bool above(std::complex<double> v, double t) { return v.real() > t || (v.real() == t && v.imag() > 0.0); }

// A change between samples as NumPy's diff and count_nonzero see it: a NaN difference
// (NaN samples, inf - inf) counts as a change; integers compare exactly.
bool changed(double a, double b) { const double d = b - a; return d != 0.0 || d != d; }
bool changed(std::complex<double> a, std::complex<double> b) { return changed(a.real(), b.real()) || changed(a.imag(), b.imag()); }
bool changed(std::int64_t a, std::int64_t b) { return a != b; }

template <class M>
bool constant_column(const M& X, Eigen::Index k) {
    for (Eigen::Index i = 1; i < X.rows(); ++i)
        if (changed(X(i - 1, k), X(i, k))) return false;
    return true;
}

template <class Scalar>
std::vector<std::pair<Eigen::Index, Eigen::Index>> correlated_pairs(
    const Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic>& X) {
    using Mat = Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic>;
    const Eigen::Index N = X.rows(), nu = X.cols();
    std::vector<std::pair<Eigen::Index, Eigen::Index>> pairs;
    if (nu < 2) return pairs;
    const double n = static_cast<double>(N);
    Mat Z(N, nu);
    bool zero_std = false;
    for (Eigen::Index k = 0; k < nu; ++k) {
        const Scalar mean = X.col(k).sum() / n;
        const double sd = std::sqrt((X.col(k).array() - mean).abs2().sum() / n);
        if (sd == 0.0) zero_std = true;
        Z.col(k) = (X.col(k).array() - mean) / sd;
    }
    if (zero_std) host_warn(Warning::Runtime, "invalid value encountered in divide");
    for (Eigen::Index k = 0; k < nu; ++k) Z.col(k).array() -= Z.col(k).sum() / n;
    for (Eigen::Index j = 0; j < nu; ++j)
        for (Eigen::Index k = j + 1; k < nu; ++k) {
            const Scalar r = (Z.col(j).array() * Z.col(k).array().conjugate()).sum() / (n - 1.0);
            if (above(r, 0.9999)) pairs.emplace_back(j, k);
        }
    return pairs;
}

}  // namespace

Screening mv_screen(const Eigen::MatrixXd& X, const Eigen::Matrix<std::int64_t, Eigen::Dynamic, Eigen::Dynamic>* exact) {
    Screening s;
    for (Eigen::Index k = 0; k < X.cols(); ++k)
        if (exact ? constant_column(*exact, k) : constant_column(X, k)) s.ConstIndx.push_back(k);
    if (X.rows() >= 2) s.CorIndx = correlated_pairs<double>(X);
    return s;
}

Screening mv_screen(const Eigen::MatrixXcd& X) {
    Screening s;
    for (Eigen::Index k = 0; k < X.cols(); ++k)
        if (constant_column(X, k)) s.ConstIndx.push_back(k);
    if (X.rows() >= 2) s.CorIndx = correlated_pairs<std::complex<double>>(X);
    return s;
}

}  // namespace velmorapid::ident
