// PID settings of one loop from its identified model: the non-interacting triples [K, Ti, Td]
// for a set-point step and for a load disturbance, by the one-loop rule of the multi-loop
// settings (multiloop_rule.hpp), which stays the only place the rule is written.
//
// Model rows in descending powers of s, integrator excluded: Apc of 2 coefficients is a
// first-order model and becomes [a1, a0, 0]; Apc of 3 is used as given.  Bpc is aligned with
// Apc at its constant term (leading zeros added), and a first-order row gets the trailing 0 as
// Apc does; a Bpc of 3 coefficients is used as given.  theta is the dead time in time units, Tcl
// the closed-loop reference time constant.  Every failure is a ValueError whose text begins
// "settings_design: ".
#pragma once

#include <Eigen/Core>

#include "tuning/multiloop_rule.hpp"

namespace velmorapid::tuning {

// Raised, in this order:
// - Apc not of 2 or 3 coefficients, Bpc not of 1 to 3;
// - a coefficient or theta not finite;
// - Tcl negative or not finite;
// - a second-order model (its third denominator coefficient not 0) that is integrating, that has
//   no pole ([0, 0, a0]) or whose gain is 0 (its constant numerator coefficient 0);
// - "Ac and Bc degrees not equal" (a first-order Apc under a Bpc of 3 that does not end in 0);
// - settings that are not finite, a gain K of 0 or an integral time Ti not above 0, in either
//   triple.  A negative K (a reverse-acting process) is valid.
LoopSettings settings_design(const Eigen::VectorXd& Apc, const Eigen::VectorXd& Bpc, double theta, bool integrating,
                             double Tcl);

}  // namespace velmorapid::tuning
