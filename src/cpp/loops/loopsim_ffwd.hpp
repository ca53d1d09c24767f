// One PID loop upset by a unit step of each of its one or two measured disturbances: the
// controlled variable and the controller output under feedback alone and with a lead-lag
// compensator K_ff (Tau_lead_ff s + 1) e^(-Delayc_ff s) / (Tau_lag_ff s + 1) per disturbance
// acting on the manipulated variable (3000 samples, one column per disturbance).
// Rows in s are in descending powers of s; dead times are rounded to whole samples, halves
// to even.
#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmorapid::loops {

inline constexpr const char* kIntegratorMessage =
    "There are integrators, no feedforward for integral process";

// The largest flag of CV_INT equals 1 (NaN flags make the largest NaN); ValueError for an
// empty CV_INT, which has no largest element.
bool has_integrator(const Eigen::VectorXd& CV_INT);

// The checks of the shape of Tau_1 (ny rows: the controlled variables; nu columns: the
// inputs, the loop's own first and then the disturbances), in their order: the message of
// the first that fails, or nullptr.
const char* feedforward_shape_fault(std::int64_t ny, std::int64_t nu);

// Input c of the controlled variable is described by column c of row 0 of Tau_1 and entry
// c of Gain_1 and of Delayc; input 0 is the loop's manipulated variable, input ny + k the
// k-th disturbance, whose compensator is row k of FF.
struct FeedforwardModels {
    Eigen::VectorXd Apc_tn, Bpc_tn;  // the loop's model in s, integrator excluded
    Eigen::VectorXd Delayc;          // dead time of each input, time units
    Eigen::MatrixXd Tau_1;           // first-order time constants, ny x nu
    Eigen::VectorXd Gain_1;          // first-order gains
    Eigen::MatrixXd FF;              // rows [K_ff, Tau_lag_ff, Tau_lead_ff, Delayc_ff]
};

struct FeedforwardResponses {
    Eigen::MatrixXd Yff, Uff, Yff0, Uff0;  // 3000 x nd: with and without feed-forward
    std::string Message = "OK";            // or kUnstableMessage
};

// After the checks: nd = nu - ny disturbances.  IndexError for a disturbance or
// compensator that the arrays do not describe, ValueError "Unknown PID type" for a type
// outside the table (SPLLAG is never read: the set-point path plays no part).
FeedforwardResponses loopsim_ffwd(const FeedforwardModels& m, Eigen::Index ny, Eigen::Index nd, double K,
                                  double Ti, double Td, std::string_view Type, double Ts);

}  // namespace velmorapid::loops
