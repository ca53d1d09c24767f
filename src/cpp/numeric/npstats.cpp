#include "numeric/npstats.hpp"

#include <algorithm>
#include <cmath>

#include "errors.hpp"
#include "numeric/summation.hpp"

namespace velmorapid::numeric {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::RowVectorXd;
using Eigen::VectorXd;

namespace {

constexpr std::ptrdiff_t numpy_buffer = 8192;

void warn_empty_mean(Index count) {
    if (count == 0) host_warn(Warning::Runtime, "Mean of empty slice.");
}

void warn_dof(Index count, int ddof) {
    if (ddof >= count) host_warn(Warning::Runtime, "Degrees of freedom <= 0 for slice");
}

// The flags of a reduction from its inputs and its result.
void reduce_flags(const double* a, std::ptrdiff_t n, std::ptrdiff_t stride, double r, FpFlags& flags) {
    if (std::isfinite(r)) return;
    bool nan_in = false, inf_in = false;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double v = a[i * stride];
        nan_in |= v != v;
        inf_in |= std::isinf(v);
    }
    if (std::isnan(r)) {
        flags.invalid |= !nan_in;
        flags.overflow |= !nan_in && !inf_in;
    } else {
        flags.overflow |= !inf_in && !nan_in;
    }
}

// x / d for every entry of a row, d a count.
RowVectorXd divide_count(const RowVectorXd& s, Index d, FpFlags& flags) {
    RowVectorXd r(s.size());
    const double dd = static_cast<double>(d);
    for (Index j = 0; j < s.size(); ++j) {
        r[j] = s[j] / dd;
        flags.division(s[j], dd, r[j]);
    }
    return r;
}

}  // namespace

void FpFlags::warn(const std::string& op) {
    const bool d = divide, o = overflow, i = invalid;
    divide = overflow = invalid = false;
    if (d) host_warn(Warning::Runtime, "divide by zero encountered in " + op);
    if (o) host_warn(Warning::Runtime, "overflow encountered in " + op);
    if (i) host_warn(Warning::Runtime, "invalid value encountered in " + op);
}

double reduce_sum(const double* a, std::ptrdiff_t n, std::ptrdiff_t stride, FpFlags& flags) {
    double s = 0.0;
    for (std::ptrdiff_t start = 0; start < n; start += numpy_buffer)
        s += pairwise_sum(a + start * stride, std::min(numpy_buffer, n - start), stride);
    reduce_flags(a, n, stride, s, flags);
    return s;
}

RowVectorXd sum_axis0(const Eigen::Ref<const MatrixXd>& X, FpFlags& flags) {
    const Index rows = X.rows(), cols = X.cols();
    RowVectorXd s = RowVectorXd::Zero(cols);
    if (cols == 1) {
        s[0] = reduce_sum(X.data(), rows, 1, flags);
        return s;
    }
    // Two or more columns of a C-ordered array: NumPy's inner loop runs along the row,
    // adding each row to the running sums in turn.
    for (Index j = 0; j < cols; ++j) {
        double acc = 0.0;
        const double* c = X.col(j).data();
        for (Index i = 0; i < rows; ++i) acc += c[i];
        s[j] = acc;
        reduce_flags(c, rows, 1, acc, flags);
    }
    return s;
}

RowVectorXd mean_axis0(const Eigen::Ref<const MatrixXd>& X) {
    warn_empty_mean(X.rows());
    FpFlags flags;
    const RowVectorXd s = sum_axis0(X, flags);
    flags.warn("reduce");
    RowVectorXd m = divide_count(s, X.rows(), flags);
    flags.warn("divide");
    return m;
}

RowVectorXd std_axis0(const Eigen::Ref<const MatrixXd>& X, int ddof) {
    const Index rows = X.rows();
    warn_dof(rows, ddof);
    FpFlags flags;
    const RowVectorXd s = sum_axis0(X, flags);
    flags.warn("reduce");
    const RowVectorXd mean = divide_count(s, rows, flags);
    flags.warn("divide");
    MatrixXd x = subtract_row(X, mean);
    for (Index j = 0; j < x.cols(); ++j)
        for (Index i = 0; i < rows; ++i) {
            const double v = x(i, j);
            x(i, j) = v * v;
            flags.arith(v, v, x(i, j));
        }
    flags.warn("multiply");
    const RowVectorXd ss = sum_axis0(x, flags);
    flags.warn("reduce");
    RowVectorXd var = divide_count(ss, std::max<Index>(rows - ddof, 0), flags);
    flags.warn("divide");
    return var.array().sqrt();
}

double mean_all(const Eigen::Ref<const VectorXd>& v) {
    const Index n = v.size();
    warn_empty_mean(n);
    FpFlags flags;
    const double s = reduce_sum(v.data(), n, 1, flags);
    flags.warn("reduce");
    const double m = s / static_cast<double>(n);
    flags.division(s, static_cast<double>(n), m);
    flags.warn("scalar divide");
    return m;
}

double std_all(const Eigen::Ref<const VectorXd>& v, int ddof) {
    const Index n = v.size();
    warn_dof(n, ddof);
    FpFlags flags;
    const double s = reduce_sum(v.data(), n, 1, flags);
    flags.warn("reduce");
    const double mean = s / static_cast<double>(n);
    flags.division(s, static_cast<double>(n), mean);
    flags.warn("divide");  // NumPy keeps the mean as an array here
    VectorXd x(n);
    for (Index i = 0; i < n; ++i) {
        const double d = v[i] - mean;
        flags.arith(v[i], mean, d);
        x[i] = d;
    }
    flags.warn("subtract");
    for (Index i = 0; i < n; ++i) {
        const double d = x[i];
        x[i] = d * d;
        flags.arith(d, d, x[i]);
    }
    flags.warn("multiply");
    const double ss = reduce_sum(x.data(), n, 1, flags);
    flags.warn("reduce");
    const double dof = static_cast<double>(std::max<Index>(n - ddof, 0));
    const double var = ss / dof;
    flags.division(ss, dof, var);
    flags.warn("scalar divide");
    return std::sqrt(var);
}

MatrixXd subtract_row(const Eigen::Ref<const MatrixXd>& X, const Eigen::Ref<const RowVectorXd>& r) {
    FpFlags flags;
    MatrixXd out(X.rows(), X.cols());
    for (Index j = 0; j < X.cols(); ++j)
        for (Index i = 0; i < X.rows(); ++i) {
            out(i, j) = X(i, j) - r[j];
            flags.arith(X(i, j), r[j], out(i, j));
        }
    flags.warn("subtract");
    return out;
}

MatrixXd divide_row(const Eigen::Ref<const MatrixXd>& X, const Eigen::Ref<const RowVectorXd>& r) {
    FpFlags flags;
    MatrixXd out(X.rows(), X.cols());
    for (Index j = 0; j < X.cols(); ++j)
        for (Index i = 0; i < X.rows(); ++i) {
            out(i, j) = X(i, j) / r[j];
            flags.division(X(i, j), r[j], out(i, j));
        }
    flags.warn("divide");
    return out;
}

MatrixXd subtract_scalar(const Eigen::Ref<const MatrixXd>& X, double s) {
    return subtract_row(X, RowVectorXd::Constant(X.cols(), s));
}

MatrixXd divide_scalar(const Eigen::Ref<const MatrixXd>& X, double s) {
    return divide_row(X, RowVectorXd::Constant(X.cols(), s));
}

MatrixXd cumsum_axis0(const Eigen::Ref<const MatrixXd>& X) {
    FpFlags flags;
    MatrixXd out(X.rows(), X.cols());
    for (Index j = 0; j < X.cols(); ++j) {
        double acc = 0.0;
        for (Index i = 0; i < X.rows(); ++i) {
            const double prev = acc;
            acc = i == 0 ? X(i, j) : acc + X(i, j);
            if (i > 0) flags.arith(prev, X(i, j), acc);
            out(i, j) = acc;
        }
    }
    flags.warn("accumulate");
    return out;
}

}  // namespace velmorapid::numeric
