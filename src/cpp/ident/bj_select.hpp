// bj_select: the low-order model of a high-order ARX model (Aphk, Bphk) of one controlled variable.  Every
// order 1..10 is reduced by bj_weighted (20 passes, the weight 1 / BNDk in both places, grid wln), simulated
// noise-free on the inputs U delayed by Delay, and scored at the selected samples SlSampk (1-based) of the
// output Y by a final-prediction-error criterion; the first smallest score wins.
#pragma once

#include <functional>
#include <vector>

#include <Eigen/Core>

#include "ident/segment_pick.hpp"

namespace velmorapid::ident {

using Index = Eigen::Index;

struct BjChoice {
    Eigen::VectorXd Abjopt;     // A polynomial of the chosen order, as bj_weighted returned it
    Eigen::MatrixXd Bbjopt;     // its B polynomials, one row per input
    Index order = 0;            // the chosen order
    std::vector<double> asyck;  // the score of every order 1..10
};

// U: N_all x nu; Y: the output, N_all values; BNDk: len(wln) x nu.  Errors of bj_weighted and of the
// simulation pass through; an empty selection raises ValueError "max() arg is an empty sequence".
BjChoice bj_select(const Eigen::VectorXd& Aphk, const Eigen::MatrixXd& Bphk, const Eigen::MatrixXd& U,
                   const Eigen::VectorXd& Y, const std::vector<long>& Delay,
                   const VectorXi64& SlSampk, const Eigen::MatrixXd& BNDk,
                   const Eigen::VectorXd& wln);

// The score of one candidate of `order` from its output errors e at the N selected samples, nu inputs:
// 1e30 when the largest |e| is not below 1e31 (a diverged simulation), when N <= (nu + 1)(order + 1) (no
// degrees of freedom left) or when the score is not a number; var_Y gives var(Y), asked for only when the
// ratio var(e) / var(Y) is needed.
double order_score(const Eigen::VectorXd& e, Index nu, Index order, const std::function<double()>& var_Y);

}  // namespace velmorapid::ident
