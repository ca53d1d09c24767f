// NumPy's float64 arithmetic as far as results and warnings go: sums in the order
// np.sum / np.mean add (so means feeding sensitive filters match to the last bit), mean
// and std with ddof, and the RuntimeWarnings NumPy emits for empty slices, non-positive
// degrees of freedom and invalid, overflowing or zero-dividing operations.
//
// Layout: a matrix stands for a C-ordered host array of the same shape, the layout NumPy
// gives fancy-indexing results, lfilter outputs and arithmetic on them.  A reduction
// along axis 0 then adds the rows one after the other when there are two or more
// columns, and pairwise along the single column otherwise.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include <Eigen/Core>

namespace velmorapid::numeric {

// The IEEE exceptions that one NumPy operation raised, derived from operands and result
// (NaN operands are quiet, so they raise nothing).  warn(op) emits them as NumPy does
// after an operation named op ("divide", "subtract", "reduce", "scalar divide", ...):
// divide by zero first, then overflow, then invalid.
struct FpFlags {
    bool divide = false, overflow = false, invalid = false;

    // r = x + y, x - y or x * y.
    void arith(double x, double y, double r) {
        if (r != r) invalid |= (x == x && y == y);
        else if (std::abs(r) == INFINITY) overflow |= (std::abs(x) < INFINITY && std::abs(y) < INFINITY);
    }
    // r = x / y.
    void division(double x, double y, double r) {
        if (r != r) invalid |= (x == x && y == y);
        else if (y == 0.0) divide |= (x != 0.0 && std::abs(x) < INFINITY);
        else if (std::abs(r) == INFINITY) overflow |= (std::abs(x) < INFINITY);
    }
    void warn(const std::string& op);  // emits and clears
};

// NumPy's ValueError text for the largest element of an empty array.
inline constexpr const char* kEmptyMaximum = "zero-size array to reduction operation maximum which has no identity";

// np.max of all values of X: NaN as soon as one is NaN; ValueError (kEmptyMaximum) for none.
double max_all(const Eigen::Ref<const Eigen::MatrixXd>& X);

// True when no value of x is infinite or NaN (one pass without branches).
inline bool all_finite(const Eigen::Ref<const Eigen::MatrixXd>& x) {
    bool finite = true;
    for (Eigen::Index j = 0; j < x.cols(); ++j)
        for (Eigen::Index i = 0; i < x.rows(); ++i) finite &= std::abs(x(i, j)) <= std::numeric_limits<double>::max();
    return finite;
}

// The warnings of one elementwise NumPy operation out(i, j) = x(i, j) op y(i, j), x and y giving the
// operands: every flag comes with a result that is not finite, so only those results are looked at.
template <class X, class Y>
void warn_elementwise(const Eigen::MatrixXd& out, const X& x, const Y& y, bool division, const std::string& op) {
    if (all_finite(out)) return;
    FpFlags flags;
    for (Eigen::Index j = 0; j < out.cols(); ++j)
        for (Eigen::Index i = 0; i < out.rows(); ++i) {
            if (std::isfinite(out(i, j))) continue;
            if (division) flags.division(x(i, j), y(i, j), out(i, j));
            else flags.arith(x(i, j), y(i, j), out(i, j));
        }
    flags.warn(op);
}

// Sum of n values a[0], a[stride], ... as NumPy reduces a contiguous axis: pairwise within
// each block of its 8192-element buffer, the block sums added in order.  Flags: invalid
// for a NaN made from non-NaN values, overflow for an infinity made from finite ones.
double reduce_sum(const double* a, std::ptrdiff_t n, std::ptrdiff_t stride, FpFlags& flags);

// np.sum(X, axis=0) (no warning emitted; flags collected).
Eigen::RowVectorXd sum_axis0(const Eigen::Ref<const Eigen::MatrixXd>& X, FpFlags& flags);

// np.mean(X, axis=0) and np.std(X, axis=0, ddof=ddof), warnings included.
Eigen::RowVectorXd mean_axis0(const Eigen::Ref<const Eigen::MatrixXd>& X);
Eigen::RowVectorXd std_axis0(const Eigen::Ref<const Eigen::MatrixXd>& X, int ddof);

// All values of X in C order (row after row): how the reductions below read the host
// array that X stands for.
Eigen::VectorXd c_order(const Eigen::Ref<const Eigen::MatrixXd>& X);

// np.mean(v) and np.std(v, ddof=ddof) of all values of an array, v holding them in C
// order (a scalar result: the last division is NumPy's scalar division).
double mean_all(const Eigen::Ref<const Eigen::VectorXd>& v);
double std_all(const Eigen::Ref<const Eigen::VectorXd>& v, int ddof);
// np.var(v, ddof=ddof): std_all before its square root.
double var_all(const Eigen::Ref<const Eigen::VectorXd>& v, int ddof);

// x / y of two NumPy scalars, with its warnings ("... encountered in scalar divide").
double scalar_divide(double x, double y);

// np.cov(X, rowvar=False) of the columns of X (one variable per column, N >= 2 observations
// down the rows, any layout), to rounding: column means removed, the products summed and
// multiplied by 1 / (N - 1), as NumPy scales them.  m x m for m columns (the caller squeezes
// one column to a scalar); no warnings.
Eigen::MatrixXd cov_columns(
    const Eigen::Ref<const Eigen::MatrixXd, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>& X);

// X - r and X / r with the row r broadcast down the rows; X - s, X + s and X / s for a scalar s.
Eigen::MatrixXd subtract_row(const Eigen::Ref<const Eigen::MatrixXd>& X, const Eigen::Ref<const Eigen::RowVectorXd>& r);
Eigen::MatrixXd divide_row(const Eigen::Ref<const Eigen::MatrixXd>& X, const Eigen::Ref<const Eigen::RowVectorXd>& r);
Eigen::MatrixXd subtract_scalar(const Eigen::Ref<const Eigen::MatrixXd>& X, double s);
Eigen::MatrixXd add_scalar(const Eigen::Ref<const Eigen::MatrixXd>& X, double s);
Eigen::MatrixXd divide_scalar(const Eigen::Ref<const Eigen::MatrixXd>& X, double s);
// X - s written into out, which has the shape of X and does not overlap it.
void subtract_scalar_into(const Eigen::Ref<const Eigen::MatrixXd>& X, double s, Eigen::Ref<Eigen::MatrixXd> out);

// True when (X - r) / s, with r and s broadcast down the rows, raises no floating-point
// exception, so that NumPy warns of nothing: every value finite, s non-zero and |X - r| / |s|
// well below overflow.  A quick sufficient test (one pass, nothing allocated) for a caller
// that needs only the warnings of the scaling; on false it computes the scaling itself.
bool scaling_is_quiet(const Eigen::Ref<const Eigen::MatrixXd>& X, const Eigen::Ref<const Eigen::RowVectorXd>& r,
                      const Eigen::Ref<const Eigen::RowVectorXd>& s);

// np.cumsum(X, axis=0).
Eigen::MatrixXd cumsum_axis0(const Eigen::Ref<const Eigen::MatrixXd>& X);

}  // namespace velmorapid::numeric
