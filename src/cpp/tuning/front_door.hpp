// The fixed values of the front door (identification and tuning entries, calc_tcl): the
// frequency grid used when a tuning call brings none, the set-point lead-lag ratio and time
// unit of its simulation and vendor texts, the length of its response lists, and the speed
// codes of the closed-loop reference time constant Tcl = delay + k·tau (times 10 for an
// integrating process).
#pragma once

#include <numbers>

#include <Eigen/Core>

#include "numeric/linspace.hpp"

namespace velmorapid::tuning {

inline constexpr Eigen::Index kDefaultGridPoints = 75;  // 0 .. pi rad/sample, both ends, bound 0
inline Eigen::VectorXd default_grid() { return numeric::linspace(0.0, std::numbers::pi, kDefaultGridPoints); }

inline constexpr double kFrontDoorSPLLAG = 0.5;
inline constexpr const char* kFrontDoorTimeUnit = "sec";
inline constexpr const char* kOK = "OK";

// The responses are cut to min(kSamplesPerTcl·Tcl, kResponseCap) samples.
inline constexpr long kSamplesPerTcl = 15;
inline constexpr long kResponseCap = 1000;

struct SpeedCode {
    long code;
    double factor;  // k
};
inline constexpr SpeedCode kSpeedCodes[] = {{0, 1.2}, {1, 0.6}, {-1, 3.0}};  // medium, fast, slow; tested in this order
inline constexpr double kOtherSpeedFactor = 3.0;                            // any other code: slow
inline constexpr long kIntegratingTclFactor = 10;

}  // namespace velmorapid::tuning
