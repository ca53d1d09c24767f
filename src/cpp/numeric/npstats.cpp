/*
 * Computes sums, means, variances and row broadcasts on column-major matrices in NumPy's order of
 * additions, and raises NumPy's floating-point warnings. Flags are worked out from operands and
 * results after the arithmetic, gathered in an FpFlags, then issued and cleared under the name of
 * the step that caused them, so the order of the warn calls is part of the result. Means and
 * variances run through the column sums and a division by a count; the elementwise operations
 * share one broadcasting loop. The covariance, maximum and scaling check raise no warnings.
 */
#include "numeric/npstats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "errors.hpp"

namespace velmorapid::numeric {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::RowVectorXd;
using Eigen::VectorXd;

namespace {

// Values per buffer: 10000 values are summed as runs of 8192 and 1808, each pairwise, and the two
// sums are then added.
constexpr std::ptrdiff_t numpy_buffer = 8192;

// Sum of n values a[0], a[stride], ... in NumPy's pairwise order within one inner loop (blocks
// of 128, eight partial sums inside a block); reduce_sum cuts a reduction into buffers.
double pairwise_sum(const double* a, std::ptrdiff_t n, std::ptrdiff_t stride = 1) {
    if (n < 8) {
        double res = 0.0;
        for (std::ptrdiff_t i = 0; i < n; ++i) res += a[i * stride];
        return res;
    }
    if (n <= 128) {
        // The number of partial sums and the order they are joined in fix the rounding, so neither
        // can change without changing last bits. With n = 20, the eight sums take values 0 to 15
        // and the last four are added singly.
        double r[8];
        for (int j = 0; j < 8; ++j) r[j] = a[j * stride];
        std::ptrdiff_t i = 8;
        for (; i < n - (n % 8); i += 8)
            for (int j = 0; j < 8; ++j) r[j] += a[(i + j) * stride];
        double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) res += a[i * stride];
        return res;
    }
    std::ptrdiff_t n2 = n / 2;
    // The first half is cut to a multiple of 8: 200 values split into 96 and 104.
    n2 -= n2 % 8;
    return pairwise_sum(a, n2, stride) + pairwise_sum(a + n2 * stride, n - n2, stride);
}

void warn_empty_mean(Index count) {
    if (count == 0) host_warn(Warning::Runtime, "Mean of empty slice.");
}

void warn_dof(Index count, int ddof) {
    if (ddof >= count) host_warn(Warning::Runtime, "Degrees of freedom <= 0 for slice");
}

// The flags of a reduction from its inputs and its result.
void reduce_flags(const double* a, std::ptrdiff_t n, std::ptrdiff_t stride, double r, FpFlags& flags) {
    // Once a running sum is infinite or NaN it never becomes finite again, so a finite result
    // proves that nothing happened on the way and the scan of the inputs can be skipped.
    if (std::isfinite(r)) return;
    bool nan_in = false, inf_in = false;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double v = a[i * stride];
        nan_in |= v != v;
        inf_in |= std::isinf(v);
    }
    if (std::isnan(r)) {
        // NaN without a NaN input means infinities of opposite sign met. If none was among the
        // inputs either, they came from overflowing partial sums, and overflow is flagged as well.
        flags.invalid |= !nan_in;
        flags.overflow |= !nan_in && !inf_in;
    } else {
        // An infinite sum of finite inputs, such as 1e308 + 1e308, is an overflow; an infinity
        // passed in raises nothing.
        flags.overflow |= !inf_in && !nan_in;
    }
}

// x / d for every entry of a row, d a count.
RowVectorXd divide_count(const RowVectorXd& s, Index d, FpFlags& flags) {
    RowVectorXd r(s.size());
    const double dd = static_cast<double>(d);
    for (Index j = 0; j < s.size(); ++j) {
        // A count of 0 is not special: an empty column gives 0 / 0, which is NaN.
        r[j] = s[j] / dd;
        flags.division(s[j], dd, r[j]);
    }
    return r;
}

}  // namespace

void FpFlags::warn(const std::string& op) {
    const bool d = divide, o = overflow, i = invalid;
    // Cleared before the first warning goes out, so no flag stays set for the next step even if
    // host_warn leaves by an exception.
    divide = overflow = invalid = false;
    if (d) host_warn(Warning::Runtime, "divide by zero encountered in " + op);
    if (o) host_warn(Warning::Runtime, "overflow encountered in " + op);
    if (i) host_warn(Warning::Runtime, "invalid value encountered in " + op);
}

double max_all(const Eigen::Ref<const MatrixXd>& X) {
    if (X.size() == 0) throw ValueError(kEmptyMaximum);
    double m = -std::numeric_limits<double>::infinity();
    for (Index j = 0; j < X.cols(); ++j)
        for (Index i = 0; i < X.rows(); ++i) {
            const double v = X(i, j);
            // NaN has to be returned explicitly, since std::max(m, v) keeps m when v is NaN.
            if (std::isnan(v)) return v;
            m = std::max(m, v);
        }
    return m;
}

double reduce_sum(const double* a, std::ptrdiff_t n, std::ptrdiff_t stride, FpFlags& flags) {
    double s = 0.0;
    // No values give 0. The flags are added to those already set, so one FpFlags can cover several
    // columns.
    for (std::ptrdiff_t start = 0; start < n; start += numpy_buffer)
        s += pairwise_sum(a + start * stride, std::min(numpy_buffer, n - start), stride);
    reduce_flags(a, n, stride, s, flags);
    return s;
}

RowVectorXd sum_axis0(const Eigen::Ref<const MatrixXd>& X, FpFlags& flags) {
    const Index rows = X.rows(), cols = X.cols();
    RowVectorXd s = RowVectorXd::Zero(cols);
    // A lone column is summed pairwise, but columns side by side are summed by plain running
    // addition. The same data can therefore differ in the last bits depending on whether it has a
    // neighbour.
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

namespace {

// np.mean / np.var along axis 0; `last` names NumPy's final division ("divide" for an axis,
// "scalar divide" over all values, where the result is a scalar).
RowVectorXd mean_impl(const Eigen::Ref<const MatrixXd>& X, const char* last) {
    warn_empty_mean(X.rows());
    FpFlags flags;
    const RowVectorXd s = sum_axis0(X, flags);
    // Issuing here empties the flags, so that an overflow in the sum is not reported again under
    // the division's name.
    flags.warn("reduce");
    RowVectorXd m = divide_count(s, X.rows(), flags);
    flags.warn(last);
    return m;
}

// Takes the mean, the deviations, their squares, the sum of those and a final division, warning
// after each step. For 1, 2, 3, 4 with ddof 1 the mean is 2.5, the squares sum to 5 and the result
// is 5 / 3.
RowVectorXd var_impl(const Eigen::Ref<const MatrixXd>& X, int ddof, const char* last) {
    const Index rows = X.rows();
    warn_dof(rows, ddof);
    FpFlags flags;
    const RowVectorXd s = sum_axis0(X, flags);
    flags.warn("reduce");
    const RowVectorXd mean = divide_count(s, rows, flags);
    flags.warn("divide");  // the mean stays an array (keepdims) also over all values
    // subtract_row issues its own "subtract" warnings, which fall between those of the mean and
    // those of the squares.
    MatrixXd x = subtract_row(X, mean);
    constexpr double largest = std::numeric_limits<double>::max();
    for (Index j = 0; j < x.cols(); ++j) {
        auto c = x.col(j);
        bool finite = true;
        for (Index i = 0; i < rows; ++i) {
            c[i] *= c[i];
            // The comparison is false for NaN as well as infinity, so one test catches both
            // without a branch in the loop.
            finite &= std::abs(c[i]) <= largest;
        }
        if (finite) continue;
        for (Index i = 0; i < rows; ++i)  // the flags of a square that is not finite, from its deviation
            if (!(std::abs(c[i]) <= largest)) {
                // The square has overwritten the deviation, so it is formed again from the same
                // operands, which gives the same value.
                const double v = X(i, j) - mean[j];
                flags.arith(v, v, c[i]);
            }
    }
    flags.warn("multiply");
    const RowVectorXd ss = sum_axis0(x, flags);
    flags.warn("reduce");
    // Clamped at 0: one row with ddof 2 would otherwise divide by -1 and give a variance of the
    // wrong sign, where 0 / 0 gives NaN.
    RowVectorXd var = divide_count(ss, std::max<Index>(rows - ddof, 0), flags);
    flags.warn(last);
    return var;
}

}  // namespace

RowVectorXd mean_axis0(const Eigen::Ref<const MatrixXd>& X) { return mean_impl(X, "divide"); }

RowVectorXd std_axis0(const Eigen::Ref<const MatrixXd>& X, int ddof) {
    return var_impl(X, ddof, "divide").array().sqrt();
}

// Over all values, NumPy adds them pairwise in C order, as along a single column.
VectorXd c_order(const Eigen::Ref<const MatrixXd>& X) {
    VectorXd v(X.size());
    Index k = 0;
    // Rows are the outer loop because Eigen stores columns: [[1, 2], [3, 4]] lies in memory as 1,
    // 3, 2, 4 and comes out as 1, 2, 3, 4.
    for (Index i = 0; i < X.rows(); ++i)
        for (Index j = 0; j < X.cols(); ++j) v[k++] = X(i, j);
    return v;
}

// The vector passes as a one-column matrix, which is what selects the pairwise sum.
double mean_all(const Eigen::Ref<const VectorXd>& v) { return mean_impl(v, "scalar divide")[0]; }

double std_all(const Eigen::Ref<const VectorXd>& v, int ddof) { return std::sqrt(var_all(v, ddof)); }

double var_all(const Eigen::Ref<const VectorXd>& v, int ddof) { return var_impl(v, ddof, "scalar divide")[0]; }

// The two dynamic strides let row-major or spaced data be read in place. Sums and dot products are
// Eigen's own, not the pairwise ones above. A single row makes the scale infinite and the products
// 0, so each entry is NaN.
MatrixXd cov_columns(const Eigen::Ref<const MatrixXd, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>& X) {
    const Index N = X.rows(), m = X.cols();
    MatrixXd centred(N, m);
    for (Index j = 0; j < m; ++j) centred.col(j) = X.col(j).array() - X.col(j).sum() / static_cast<double>(N);
    const double scale = 1.0 / static_cast<double>(N - 1);
    MatrixXd c(m, m);
    for (Index j = 0; j < m; ++j)
        for (Index i = j; i < m; ++i) c(i, j) = c(j, i) = centred.col(i).dot(centred.col(j)) * scale;
    return c;
}

double scalar_divide(double x, double y) {
    FpFlags flags;
    const double r = x / y;
    flags.division(x, y, r);
    flags.warn("scalar divide");
    return r;
}

namespace {

// out = X op r elementwise, r broadcast down the rows (out the shape of X, not overlapping
// it).  Every flag comes with a result that is not finite, so the flags are derived only for
// a column that holds one.
template <class Op, class Flag>
void broadcast_row_into(const Eigen::Ref<const MatrixXd>& X, const Eigen::Ref<const RowVectorXd>& r, Op op,
                        Flag flag, const char* name, Eigen::Ref<MatrixXd> out) {
    FpFlags flags;
    constexpr double largest = std::numeric_limits<double>::max();
    for (Index j = 0; j < X.cols(); ++j) {
        const double rj = r[j];
        bool finite = true;
        for (Index i = 0; i < X.rows(); ++i) {
            const double v = op(X(i, j), rj);
            out(i, j) = v;
            finite &= std::abs(v) <= largest;
        }
        if (finite) continue;
        // This second pass reads the operands again, which is why out may not share memory with X:
        // the first pass would have destroyed them.
        for (Index i = 0; i < X.rows(); ++i) flag(flags, X(i, j), rj, out(i, j));
    }
    // One call for the whole matrix, so each kind of warning appears at most once per operation.
    flags.warn(name);
}

template <class Op, class Flag>
MatrixXd broadcast_row(const Eigen::Ref<const MatrixXd>& X, const Eigen::Ref<const RowVectorXd>& r, Op op,
                       Flag flag, const char* name) {
    MatrixXd out(X.rows(), X.cols());
    broadcast_row_into(X, r, op, flag, name, out);
    return out;
}

const auto minus = [](double x, double y) { return x - y; };
const auto arith_flag = [](FpFlags& f, double x, double y, double z) { f.arith(x, y, z); };
const auto division_flag = [](FpFlags& f, double x, double y, double z) { f.division(x, y, z); };

}  // namespace

MatrixXd subtract_row(const Eigen::Ref<const MatrixXd>& X, const Eigen::Ref<const RowVectorXd>& r) {
    return broadcast_row(X, r, minus, arith_flag, "subtract");
}

MatrixXd divide_row(const Eigen::Ref<const MatrixXd>& X, const Eigen::Ref<const RowVectorXd>& r) {
    return broadcast_row(X, r, [](double x, double y) { return x / y; }, division_flag, "divide");
}

MatrixXd subtract_scalar(const Eigen::Ref<const MatrixXd>& X, double s) {
    // The scalar is spread into a constant row so that it takes the same loop and flags as a real
    // row.
    return subtract_row(X, RowVectorXd::Constant(X.cols(), s));
}

void subtract_scalar_into(const Eigen::Ref<const MatrixXd>& X, double s, Eigen::Ref<MatrixXd> out) {
    broadcast_row_into(X, RowVectorXd::Constant(X.cols(), s), minus, arith_flag, "subtract", out);
}

MatrixXd add_scalar(const Eigen::Ref<const MatrixXd>& X, double s) {
    return broadcast_row(X, RowVectorXd::Constant(X.cols(), s), [](double x, double y) { return x + y; }, arith_flag,
                         "add");
}

MatrixXd divide_scalar(const Eigen::Ref<const MatrixXd>& X, double s) {
    return divide_row(X, RowVectorXd::Constant(X.cols(), s));
}

// Tells whether subtracting r and dividing by s is certain to raise no divide, overflow or invalid
// flag. The test is cautious: false means only that the flags must be worked out the long way.
bool scaling_is_quiet(const Eigen::Ref<const MatrixXd>& X, const Eigen::Ref<const RowVectorXd>& r,
                      const Eigen::Ref<const RowVectorXd>& s) {
    constexpr double largest = std::numeric_limits<double>::max();
    for (Index j = 0; j < X.cols(); ++j) {
        const double rj = std::abs(r[j]), sj = std::abs(s[j]);
        // Written as a negated test so that a NaN in r or s fails it too, along with infinities
        // and a zero divisor.
        if (!(rj <= largest && sj <= largest && sj > 0.0)) return false;
        double peak = 0.0;
        bool finite = true;
        for (Index i = 0; i < X.rows(); ++i) {
            const double a = std::abs(X(i, j));
            // Tracked apart from the peak, because std::max would silently drop a NaN.
            finite &= a <= largest;
            peak = std::max(peak, a);
        }
        // |x - r| <= (|x| + |r|)(1 + eps): half the largest value leaves room for the roundings
        if (!finite || !((peak + rj) / sj <= 0.5 * largest)) return false;
    }
    return true;
}

MatrixXd cumsum_axis0(const Eigen::Ref<const MatrixXd>& X) {
    FpFlags flags;
    MatrixXd out(X.rows(), X.cols());
    for (Index j = 0; j < X.cols(); ++j) {
        double acc = 0.0;
        for (Index i = 0; i < X.rows(); ++i) {
            const double prev = acc;
            // The first value is copied rather than added to 0, so a leading -0.0 keeps its sign;
            // there is no addition to flag either.
            acc = i == 0 ? X(i, j) : acc + X(i, j);
            if (i > 0) flags.arith(prev, X(i, j), acc);
            out(i, j) = acc;
        }
    }
    flags.warn("accumulate");
    return out;
}

}  // namespace velmorapid::numeric
