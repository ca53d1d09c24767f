// Reduction of every input-output pair of the stacked state-space model to a discrete model of order 1 to 4
// with an extracted dead time: the dead time read off the pair's step response, an output-error fit to the
// pair's response to a fixed multi-step input, the fit error on a seeded binary signal, and the high-order
// static gain restored.  Pair (i, j) is output i, input j; rows ascending in q^-1, lag 0 first.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <Eigen/Core>

#include "numeric/random.hpp"
#include "vqcommon/statespace.hpp"

namespace velmorapid::ident {

using MatrixXi64 = Eigen::Matrix<std::int64_t, Eigen::Dynamic, Eigen::Dynamic>;

// Ten ny x nu tables.  Pair (i, j): q^-ExtrDl (Num1 + Num2 q^-1 + ..) / (1 + Den1 q^-1 + Den2 q^-2 + ..),
// entries beyond the order 0; ERR the validation error variance over the high-order response's variance,
// of the model before its gain was restored (0 below 0.01 for orders 1 and 2).
struct ReduceSisoResult {
    ReduceSisoResult(Eigen::Index ny, Eigen::Index nu);  // all zero
    MatrixXi64 ExtrDl;
    Eigen::MatrixXd ERR, Num1, Den1, Num2, Den2, Num3, Den3, Num4, Den4;
};

// The stacked model (block orders ORDS) as the pairs read it.
struct StackedModel {
    vqcommon::StateSpace ss;
    std::vector<Eigen::Index> ORDS;
};

// ValueError "Order too high" above 4; no lower bound (an order below 1 fails in the fit of a pair).
void check_order(Eigen::Index Order);

// The fixed fit input: 90 samples at 0, steps between -1 and +1 (200, 310, 580, 310, 580, 310, 380 samples),
// 150 samples at 0; 2910 in all.
Eigen::VectorXd create_input_signal();

// The pairs of ny outputs and nu inputs.  After the order check, 2910 standard normal numbers are drawn
// (a perturbation of weight 0); `model` is read when the first output is reached (never without outputs);
// every pair reseeds rng with 1235 and draws 1300 uniform numbers for its validation signal.
ReduceSisoResult reduce_siso(Eigen::Index ny, Eigen::Index nu, const std::function<StackedModel()>& model,
                             Eigen::Index Order, numeric::RandomSource& rng);

// The same for callers in C++: ny x nu from ss.D.
ReduceSisoResult reduce_siso(const vqcommon::StateSpace& ss, const std::vector<Eigen::Index>& ORDS,
                             Eigen::Index Order, numeric::RandomSource& rng);

}  // namespace velmorapid::ident
