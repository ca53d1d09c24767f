// Closed-loop responses of a PID loop on an s-domain process model with dead time: the
// process value and controller output after a unit set-point step and after a unit load
// step at the process input (3000 samples each), and the robust-stability curve (error
// bound times |controller x sensitivity| over a grid of normalised frequencies).
// Rows in s are in descending powers of s; discrete rows lag 0 first.
#pragma once

#include <Eigen/Core>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "loops/step_response.hpp"

namespace velmorapid::loops {

inline constexpr Eigen::Index kLoopsimSamples = kResponseSamples;

inline constexpr const char* kPidCountMessage = "PID parameters should be a list of three elements";
inline constexpr const char* kUnstableMessage = "Closed-loop system unstable! Increase Tcl";

// The checks of the settings [K, Ti, Td] in their order: the message of the first that
// fails ("K is 0", "Ti is negative", "Td is negative"), or nullptr when all pass.
const char* pid_settings_fault(double K, double Ti, double Td);

// Dead time in whole samples, floor(Delay / Ts), with a quotient within a few units in the
// last place below a whole number taken as that number (0.3 / 0.1 is 3 samples).
// ZeroDivisionError for Ts 0, ValueError for a NaN or negative count, OverflowError for
// an infinite one.
Eigen::Index dead_time_samples(double Delay, double Ts);

// The responses that have been computed (None on the host side for the others) and the
// message, "OK" or kUnstableMessage.
struct LoopResponses {
    std::optional<Eigen::VectorXd> Ysp, Usp, Yld, Uld, Robust;
    std::string Message = "OK";
};

struct LoopProcess {
    Eigen::VectorXd Apc, Bpc;  // process model in s, integrator excluded
    double Delay = 0;          // dead time in time units
    bool integrating = false;  // add the integrator 1/s to the model
};

// Inputs read only at the step that uses them, so that an earlier exit or error comes
// first: SPLLAG by the table (Foxboro types only), the grid and then the bound when the
// robustness curve is formed (an unstable loop returns before).
struct LoopInputs {
    std::function<double()> SPLLAG;
    std::function<Eigen::VectorXd()> w, BND;
};

// Everything after the checks of the settings: the process with its integrator and dead
// time, the controller of `Type` from the table, and the one- or two-degree-of-freedom
// loop.  `BND` holds one value per point of `w` (or one value for all); a BND of any other
// size is refused with ValueError when the robustness curve is formed.
LoopResponses loopsim(const LoopProcess& process, double K, double Ti, double Td, std::string_view Type,
                      double Ts, const LoopInputs& in);

}  // namespace velmorapid::loops
