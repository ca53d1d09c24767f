// Rows in ascending powers of the backward shift (lag 0 first, the coefficient form of
// lfilter) whose non-zero coefficients come in a few runs: a discrete process or loop with
// its dead time carried as zeros in front of the numerator and behind the denominator.
// Products, sums and filters work on the runs only; the zeros are never multiplied.
#pragma once

#include <Eigen/Core>
#include <vector>

namespace velmorapid::loops {

class SparseRow {
public:
    struct Run {
        Eigen::Index lag;   // lag of c[0]
        Eigen::VectorXd c;   // coefficients of lags lag, lag + 1, ...
    };

    SparseRow() = default;
    // The dense row `c` itself (lag 0 first).
    explicit SparseRow(const Eigen::VectorXd& c);
    // `zeros` zeros in front of `c`: the row delayed by that many samples.
    static SparseRow delayed(const Eigen::VectorXd& c, Eigen::Index zeros);
    // `zeros` zeros behind `c`: the same polynomial, a longer row.
    static SparseRow padded(const Eigen::VectorXd& c, Eigen::Index zeros);

    // Length of the dense row, zeros included.
    Eigen::Index size() const { return size_; }
    const std::vector<Run>& runs() const { return runs_; }
    // Coefficient of lag 0 (0 when the first run starts later).
    double lag0() const;
    Eigen::VectorXd dense() const;

    // Term-by-term sum of two rows of equal length (ValueError otherwise, in NumPy's words).
    friend SparseRow operator+(const SparseRow& x, const SparseRow& y);
    // Full linear convolution: the polynomial product, of length m + n - 1.
    friend SparseRow convolve(const SparseRow& x, const SparseRow& y);

private:
    SparseRow(std::vector<Run> runs, Eigen::Index size);
    static std::vector<Run> merged(std::vector<Run> runs);

    std::vector<Run> runs_;
    Eigen::Index size_ = 0;
};

// p(e^(-i w)) at each frequency of the grid w (rad/sample): each run by Horner's rule, turned by its
// lag, so that the zeros of a dead time cost nothing.
Eigen::VectorXcd frequency_response(const SparseRow& p, const Eigen::VectorXd& w);

// y = lfilter(b, a, x) from rest: a[0] y[n] = sum b[k] x[n-k] - sum_{k>=1} a[k] y[n-k].
// ValueError when a[0] is 0 or not finite (the rule of vqcommon::require_denominator).
Eigen::VectorXd lfilter(const SparseRow& b, const SparseRow& a, const Eigen::VectorXd& x);
// The same filter driven by n samples of the unit step.
Eigen::VectorXd lfilter_step(const SparseRow& b, const SparseRow& a, Eigen::Index n);

// The numerator part alone, y[n] = sum b[k] x[n-k] (lfilter with a = [1]), as long as x.
// With r = lfilter([1], a, x), lfilter(b, a, x) is fir(b, r): filters that share a
// denominator and an input share one recursion.
Eigen::VectorXd fir(const SparseRow& b, const Eigen::VectorXd& x);

// Several filters of n samples each, computed side by side (two in one pass over the
// samples, their recursions overlapping); x is the input of a filter (n samples), or null
// for the unit step.
struct Filter {
    const SparseRow& b;
    const SparseRow& a;
    const Eigen::VectorXd* x = nullptr;
};
std::vector<Eigen::VectorXd> lfilter(const std::vector<Filter>& filters, Eigen::Index n);

}  // namespace velmorapid::loops
