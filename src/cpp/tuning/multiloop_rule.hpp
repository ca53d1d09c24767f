// PID settings of one loop of a multi-loop unit, tuned on its own from its diagonal model:
// the non-interacting triple [K, Ti, Td] for a set-point step and the one for a load
// disturbance, by closed-form rules for first-order models (self-regulating, integrating)
// and second-order models (real or complex poles; numerator lead time T3 >= 0 or < 0).
//
// Model rows are in descending powers of s, integrator excluded.  A first-order model is
// [a1, a0, 0] over [b1, b0, 0] (b1 unused): Kp/(T1·s + 1).  A second-order model is
// [a2, a1, a0] over [b2, b1, b0] (b2 unused): Kp·(T3·s + 1)/(denominator scaled to a
// constant term of 1).  Times are in the caller's unit; theta is the loop's dead time and
// Tcl its closed-loop reference time constant.  Formulas are evaluated as written, operations
// of one rank left to right; no divisor is guarded, so infinities and NaNs propagate.
#pragma once

#include <cstddef>
#include <functional>

#include <Eigen/Core>

namespace velmorapid::tuning {

struct PidTriple {
    double K, Ti, Td;
};

struct LoopSettings {
    PidTriple sp;    // set-point response
    PidTriple load;  // load response
};

// The loop's integrating flag as the first-order rules read it: is(0) and is(1) are the
// flag's `== 0` and `== 1` (1 integrating, 0 self-regulating).  Asked only for a
// first-order model, so a second-order loop ignores it whatever it holds.
struct LoopFlag {
    std::function<bool(int)> is;

    static LoopFlag of(double flag) {
        return {[flag](int v) { return flag == v; }};
    }
};

// Both triples of loop k (k only names the loop in errors), from the rows Ac, Bc:
// - ValueError "Ac and Bc degrees not equal" when Ac ends in 0 and Bc does not; both ending
//   in 0 is a first-order model, otherwise the model is second order;
// - first order: rule 1 (flag 0) or rule 2 (flag 1); second order: T3 = b1/b0, poles the
//   roots of the denominator in closed form (a single root -a0/a1 when a2 is 0; IndexError
//   "index 0 is out of bounds for axis 0 with size 0" when a2 and a1 are both 0), "REAL" for a
//   non-negative discriminant, rules 3 to 6 by pole type and the sign of T3;
// - ValueError "No tuning rule for loop k: ..." when no rule fits (a first-order flag
//   neither 0 nor 1, or a NaN lead time T3).
LoopSettings multiloop_rule(const Eigen::Vector3d& Ac, const Eigen::Vector3d& Bc, double theta, const LoopFlag& flag,
                            double Tcl, std::size_t k);

// The same with Tcl asked for only by the rule that uses it, after the degree test, the poles
// and the choice of the rule, so that their errors come before any error of reading Tcl.
LoopSettings multiloop_rule(const Eigen::Vector3d& Ac, const Eigen::Vector3d& Bc, double theta, const LoopFlag& flag,
                            const std::function<double()>& Tcl, std::size_t k);

}  // namespace velmorapid::tuning
