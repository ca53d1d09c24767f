// Continuous-time models of every input-output pair of a stacked state-space model: the pairs reduced to
// first- and second-order discrete models (reduce_siso, orders 1 and 2), the order chosen per pair, the
// zero-order-hold inverse of the chosen model (d2cm2) with its 3000-sample step response, the first-order
// model of every pair with its step response, and the tuning models of the diagonal pairs (i, i).
// Pair (i, j) is output i, input j; step responses in column i*nu + j.  Continuous rows descend in s; the
// discrete pair models are b1 q^-Delay (+ b2 q^-Delay-1) over 1 + a1 q^-1 (+ a2 q^-2), Delay the lag of
// b1 in samples, so the continuous dead time is (Delay - 1) * Tident.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "ident/reduce_siso.hpp"
#include "numeric/random.hpp"
#include "vqcommon/polynomials.hpp"
#include "vqcommon/statespace.hpp"

namespace velmorapid::ident {

inline constexpr Eigen::Index kReduceCtSamples = 3000;  // samples of every step response
inline constexpr double kFirstOrderError = 0.07;        // a first-order error below it keeps first order
inline constexpr double kSecondOrderWeight = 1.4;       // weight of the second-order error in the choice

// What the routine keeps of its two reductions: from order 1 the fit errors and b1, a1; from order 2 the
// extra dead times, the fit errors and b1, a1, b2, a2.  ny x nu each.
struct PairReductions {
    Eigen::MatrixXd ERR1, Num1, Den1;
    MatrixXi64 ExtrD2;
    Eigen::MatrixXd ERR2, Num2_1, Den2_1, Num2_2, Den2_2;
};
PairReductions pair_reductions(const ReduceSisoResult& order1, const ReduceSisoResult& order2);

// The fourteen results.  Pair tables ny x nu: first order Bc1 / (s + Ac1), second order
// (Bc1 s + Bc2) / (s^2 + Ac1 s + Ac2), Ac3 and Bc3 always 0; ORDER 1 or 2 (0 where no branch ran, a
// CV_INT flag that is neither 0 nor 1); Delayc (Delay + ExtrD2 - 1) * Tident; the first-order model
// Bc1_1 / (s + Ac1_1) of every pair.  DENc_tn, NUMc_tn: ny x 3, row i the diagonal pair's first-order
// model [1, a, 0] / [c, b, 0] or, when that pair is second order and output i not integrating,
// [1, a1, a2] / [c, b1, b2].  STP (chosen order) and STP1 (first order): 3000 x ny*nu, row k the
// response k samples after a unit step at sample 0.
struct ReduceCtResult {
    Eigen::MatrixXd Ac1, Ac2, Ac3, Bc1, Bc2, Bc3;
    MatrixXi64 Delayc;
    Eigen::MatrixXd ORDER, DENc_tn, NUMc_tn, STP, Ac1_1, Bc1_1, STP1;
};

// What the pair loop obtains as it runs, each at the step that uses it; any of them may throw.
class ReduceCtServices {
public:
    virtual ~ReduceCtServices() = default;
    // The continuous model (descending powers of s) whose zero-order hold at the whole sample time is the
    // discrete num / den ([0, b1] / [1, a1] or [0, b1, b2] / [1, a1, a2]).
    virtual vqcommon::ContinuousTF d2cm2(const Eigen::VectorXd& num, const Eigen::VectorXd& den) = 0;
    // CV_INT[i] == v, read only where the choice or the tuning rows need it.
    virtual bool cv_int_equals(Eigen::Index i, long v) = 0;
    // Delay[i, j] (the caller's dead time plus ExtrD2), the number of leading zeros of the pair's step
    // response; ValueError "negative dimensions are not allowed" below 0.
    virtual Eigen::Index delay(Eigen::Index i, Eigen::Index j) = 0;
};

// The order choice, the pair models and step responses, and the tuning rows, from the two reductions
// (everything after the dead-time update).  Delayc is left empty: the caller forms it.  ny > nu fails with
// IndexError when the tuning rows reach a diagonal pair that does not exist, after all pairs.
ReduceCtResult continuous_models(const PairReductions& p, ReduceCtServices& services);
// The same for the ny x nu pairs of D (the tables may be of another size: a pair beyond them fails with
// NumPy's IndexError, entries beyond the pairs are not read).
ReduceCtResult continuous_models(Eigen::Index ny, Eigen::Index nu, const PairReductions& p,
                                 ReduceCtServices& services);

// The whole routine for callers in C++: the stacked model with block orders ORDS, Delay the dead time of
// every pair in samples (ny x nu, or 1 x 1 for all pairs; its own copy is updated), CV_INT one flag per
// output (1 integrating), Tident the whole-number sample time (the host's int() of the caller's).  Both
// reductions reseed rng with 1235 per pair and draw from it, as reduce_siso does.
ReduceCtResult reduce_ct(const vqcommon::StateSpace& ss, const std::vector<Eigen::Index>& ORDS,
                         const MatrixXi64& Delay, const std::vector<long>& CV_INT, std::int64_t Tident,
                         numeric::RandomSource& rng);

}  // namespace velmorapid::ident
