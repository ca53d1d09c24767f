// Feed-forward compensator settings of a multi-loop process from first-order models with
// dead time: for loop i (manipulated input i) and measured disturbance input ny + j, the
// gain, lag, lead and dead time of a lead-lag compensator with delay.  Matrices are ny x nu
// (entry (i, k): from input k to controlled variable i); results ny x (nu - ny), column j
// belonging to input ny + j.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <Eigen/Core>

namespace velmorapid::tuning {

inline constexpr const char* kFfwdShapeError = "Input matrices must have the same dimensions";
inline constexpr const char* kFfwdNoDisturbances =
    "Number of inputs not larger than the number of outputs, no feedforward variables";
inline constexpr const char* kFfwdIntegrators = "There are integrators, no feedforward will be designed";

struct FfwdSettings {
    Eigen::MatrixXd K_ff, Tau_lag_ff, Tau_lead_ff, Delayc_ff;
};

struct FfwdResult {
    std::optional<FfwdSettings> settings;  // none when no feed-forward is designed
    std::string Message = "OK";
};

// The exits in their order: ValueError kFfwdShapeError for matrices of different shapes;
// kFfwdNoDisturbances when nu <= ny; kFfwdIntegrators when `integrating()` (asked only
// then) says a controlled variable integrates.  Otherwise, with a the loop's own entry
// (i, i) and b the disturbance's (i, ny + j):
//   K_ff = 0.88·Gain_b/Gain_a, Tau_lag_ff = max(Tau_b, Tau_a/3), Tau_lead_ff = Tau_a,
//   Delayc_ff = max(0, Delayc_b - Delayc_a),
// each max keeping its first operand unless the second is larger.  Divisions are not
// guarded; NumPy's RuntimeWarnings of the float64 scalar operations are emitted.
FfwdResult ffwd_settings(const Eigen::MatrixXd& Tau_1, const Eigen::MatrixXd& Gain_1, const Eigen::MatrixXd& Delayc,
                         const std::function<bool()>& integrating);

}  // namespace velmorapid::tuning
