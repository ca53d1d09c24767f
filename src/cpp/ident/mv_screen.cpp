#include "ident/mv_screen.hpp"

#include <cmath>

#include "errors.hpp"
#include "numeric/npstats.hpp"

namespace velmorapid::ident {

namespace {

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
    using numeric::FpFlags;
    const Eigen::Index N = X.rows(), nu = X.cols();
    Screening s;
    // Constant test: np.diff of each column (float subtraction with its warnings; integer
    // differences wrap silently) and a count of the nonzero differences.
    for (Eigen::Index k = 0; k < nu; ++k) {
        bool constant = true;
        if (exact) {
            constant = constant_column(*exact, k);
        } else {
            FpFlags flags;
            for (Eigen::Index i = 1; i < N; ++i) {
                const double d = X(i, k) - X(i - 1, k);
                flags.arith(X(i, k), X(i - 1, k), d);
                constant = constant && d == 0.0;  // a NaN difference counts as a change
            }
            flags.warn("subtract");
        }
        if (constant) s.ConstIndx.push_back(k);
    }

    // (X - mean) / std, population std, with NumPy's summation order and warnings.
    const Eigen::RowVectorXd mean = numeric::mean_axis0(X);
    const Eigen::MatrixXd D = numeric::subtract_row(X, mean);
    const Eigen::RowVectorXd sd = numeric::std_axis0(X, 0);
    const Eigen::MatrixXd Z = numeric::divide_row(D, sd);

    // np.cov with the columns as the variables (also for a single sample, where every
    // entry is NaN), divisor N - 1.
    if (nu == 0) return s;
    const Eigen::MatrixXd Zc = numeric::subtract_row(Z, numeric::mean_axis0(Z));
    double fact = static_cast<double>(N) - 1.0;
    if (fact <= 0.0) {
        host_warn(Warning::Runtime, "Degrees of freedom <= 0 for slice");
        fact = 0.0;
    }
    const double inv = 1.0 / fact;
    if (fact == 0.0) host_warn(Warning::Runtime, "divide by zero encountered in divide");
    Eigen::MatrixXd R = Zc.transpose() * Zc;
    FpFlags flags;
    for (Eigen::Index k = 0; k < nu; ++k)
        for (Eigen::Index j = 0; j < nu; ++j) {
            const double c = R(j, k);
            R(j, k) = c * inv;
            flags.arith(c, inv, R(j, k));
        }
    flags.warn("multiply");

    for (Eigen::Index j = 0; j < nu; ++j)
        for (Eigen::Index k = j + 1; k < nu; ++k)
            if (R(j, k) > 0.9999) s.CorIndx.emplace_back(j, k);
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
