// Closed-loop responses of a PID loop on an s-domain process model with dead time: the
// process value and controller output after a unit set-point step and after a unit load
// step at the process input (3000 samples each), and the robust-stability curve (error
// bound times |controller x sensitivity| over a grid of normalised frequencies).  An
// optional first-order filter on the measured process value makes it the filtered-PV loop.
// Rows in s are in descending powers of s; discrete rows lag 0 first.
#pragma once

#include <Eigen/Core>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "loops/closed_loop.hpp"

namespace velmorapid::loops {

inline constexpr Eigen::Index kLoopsimSamples = kResponseSamples;

// The responses that have been computed (None on the host side for the others) and the
// message, "OK" or kUnstableMessage.
struct LoopResponses {
    std::optional<Eigen::VectorXd> Ysp, Usp, Yld, Uld, Robust;
    std::string Message = "OK";
};

// Inputs read only at the step that uses them, so that an earlier exit or error comes
// first: SPLLAG by the table (Foxboro types only), the grid and then the bound when the
// robustness curve is formed (an unstable loop returns before).
struct LoopInputs {
    std::function<double()> SPLLAG;
    std::function<Eigen::VectorXd()> w, BND;
};

// The filter 1/(Tauf s + 1) through which the controller sees the process value (Tauf 0:
// none, the plain loop), and the limit of the set-point test of the one-degree-of-freedom
// loop (the load test and the two-degree-of-freedom tests keep kUnstableLimit).
struct PvFilter {
    double Tauf = 0;
    double one_dof_set_point_limit = kUnstableLimit;
};

// Everything after the checks of the settings: the process with its integrator and dead
// time, the PV filter, the controller of `Type` from the table, and the one- or
// two-degree-of-freedom loop.  `BND` holds one value per point of `w` (or one value for
// all); a BND of any other size is refused with ValueError when the robustness curve is
// formed.  The responses are written to `r` as they are computed, so that a caller that
// catches an error keeps those computed before it (Robust holds BND times the magnitude
// once formed, before its division by w).
void loopsim(const LoopProcess& process, double K, double Ti, double Td, std::string_view Type, double Ts,
             const LoopInputs& in, const PvFilter& filter, LoopResponses& r);

// The plain loop.
LoopResponses loopsim(const LoopProcess& process, double K, double Ti, double Td, std::string_view Type,
                      double Ts, const LoopInputs& in);

}  // namespace velmorapid::loops
