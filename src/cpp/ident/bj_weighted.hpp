// bj_weighted: reduction of a high-order multi-input ARX model (Ah, Bh) to a Box-Jenkins model of order n,
// common denominator Ap with one numerator row per input in Bp and the noise model Cp / Dp of order
// min(n, 4), by exactly `iter` frequency-weighted linear least-squares passes on the grid w (rad/sample).
// Pass 0 fits Weight1 (Gh A - B); every later pass fits Weight (Gh A - B) / A of the previous pass
// (Sanathanan-Koerner), and the noise model C / D follows 1 / Ah with the regressors divided by D of the
// previous pass.  Rows are in ascending powers of q^-1, lag 0 first; Weight, Weight1 are nf x nu.
#pragma once

#include <memory>

#include <Eigen/Core>

namespace velmorapid::ident {

using Index = Eigen::Index;

// The noise model's order is min(n, max_noise_order).
inline constexpr Index max_noise_order = 4;

struct BjModel {
    Eigen::VectorXd Ap;    // n + 1 values, stabilised
    Eigen::MatrixXd Bp;    // nu x (n + 1), as solved
    Eigen::VectorXd Cp;    // min(n, 4) + 1 values, stabilised
    Eigen::VectorXd Dp;    // min(n, 4) + 1 values, stabilised
    Eigen::VectorXd Loss;  // iter values: sum of |Weight (Gh - Bp / Ap)|^2 after each pass
};

// One high-order model reduced with one pair of weights on one grid, to one or several orders (the order
// choice reduces to ten): the dimensions are checked at construction, and the high-order responses and the
// powers of z = e^(-jw) are made at the first reduction and kept for the others.  The arguments are held by
// reference and must outlive the object.
class WeightedReduction {
public:
    WeightedReduction(const Eigen::VectorXd& Ah, const Eigen::MatrixXd& Bh, const Eigen::MatrixXd& Weight,
                      const Eigen::MatrixXd& Weight1, const Eigen::VectorXd& w, Index highest_order = 0);
    ~WeightedReduction();
    WeightedReduction(const WeightedReduction&) = delete;
    WeightedReduction& operator=(const WeightedReduction&) = delete;

    // The reduction to order n by `iter` passes (bj_weighted below).
    BjModel reduce(Index n, Index iter, const BjModel* same_noise = nullptr);

private:
    struct Grid;
    const Eigen::VectorXd& Ah_;
    const Eigen::MatrixXd& Bh_;
    const Eigen::MatrixXd& Weight_;
    const Eigen::MatrixXd& Weight1_;
    const Eigen::VectorXd& w_;
    Index highest_;
    std::unique_ptr<Grid> grid_;
};

// Checks in this order: ValueError "Dimensions of Weight and Bh not compatible" (rows of Bh against
// columns of Weight), "Dimensions of Weight and w not compatible", iter < 1, n < 0.  Weight1 has nf rows or
// one row (the same weights at every frequency) and at least nu columns.  An exactly singular process
// system raises LinAlgError "Singular matrix"; errors of the frequency responses and solvers pass through.
// The noise model depends on Ah, w, iter and min(n, 4) only: `same_noise`, the result of an earlier call
// with the same four, gives it without fitting it again.
BjModel bj_weighted(const Eigen::VectorXd& Ah, const Eigen::MatrixXd& Bh, const Eigen::MatrixXd& Weight,
                    const Eigen::MatrixXd& Weight1, Index n, Index iter, const Eigen::VectorXd& w,
                    const BjModel* same_noise = nullptr);

}  // namespace velmorapid::ident
