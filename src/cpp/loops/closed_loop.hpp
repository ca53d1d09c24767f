// What every closed-loop response routine is built from: the checks of the PID settings,
// dead times in whole samples, a model held and sampled with its dead time (the discrete
// process, the open loop, disturbance and compensator models), the instability test and
// the error bound's rule on a frequency grid.
// Rows in s are in descending powers of s; discrete rows lag 0 first (SparseRow).
#pragma once

#include <Eigen/Core>

#include "loops/sparse_row.hpp"
#include "loops/step_response.hpp"
#include "vqcommon/filters.hpp"

namespace velmorapid::loops {

// Every step response has kResponseSamples samples (step_response.hpp); the unit step is
// present from sample 0.
// A response larger than this in magnitude counts as unstable (strictly larger).
inline constexpr double kUnstableLimit = 1000;

inline constexpr const char* kPidCountMessage = "PID parameters should be a list of three elements";
inline constexpr const char* kUnstableMessage = "Closed-loop system unstable! Increase Tcl";

// The row [x0, x1] of x0 s + x1 (a lag tau s + 1, the PV filter, a lead-lag's parts).
inline Eigen::VectorXd linear_row(double x0, double x1) { return (Eigen::VectorXd(2) << x0, x1).finished(); }

// The checks of the settings [K, Ti, Td] in their order: the message of the first that
// fails ("K is 0", "Ti is negative", "Td is negative"), or nullptr when all pass.  NaN
// settings pass, as every comparison with NaN is false.
const char* pid_settings_fault(double K, double Ti, double Td);

// The same checks with each setting read only when its check comes: setting(i) gives K, Ti
// and Td for i = 0, 1, 2 (a read of the host's arguments, which may fail).
template <class Setting>
const char* pid_settings_fault_read(Setting&& setting) {
    if (setting(0) == 0) return "K is 0";
    if (setting(1) < 0) return "Ti is negative";
    if (setting(2) < 0) return "Td is negative";
    return nullptr;
}

// Dead time in whole samples, floor(Delay / Ts), with a quotient within a few units in the
// last place below a whole number taken as that number (0.3 / 0.1 is 3 samples).
// ZeroDivisionError for Ts 0, ValueError for a NaN or negative count or one of 2**60
// samples or more (NumPy's refusal of so many zeros), OverflowError for an infinite one.
Eigen::Index dead_time_samples(double Delay, double Ts);

// Dead time in whole samples rounded to the nearest, halves to even (2.5 -> 2, 3.5 -> 4),
// with the errors of dead_time_samples.
Eigen::Index rounded_dead_time_samples(double Delay, double Ts);

// A process model in s and the dead time of the loop routines that take it in time units.
struct LoopProcess {
    Eigen::VectorXd Apc, Bpc;  // integrator excluded
    double Delay = 0;          // dead time in time units
    bool integrating = false;  // add the integrator 1/s to the model
};

// num(s)/den(s) under a zero-order hold at Ts (vqcommon::c2dm2) with `Delays` samples of
// dead time: the numerator behind that many zeros, the denominator padded to the same
// length.  The discrete process, the open loop (controller times process, discretised in
// one piece), and the disturbance and compensator models are all of this form.
struct DelayedTF {
    SparseRow b, a;
};
DelayedTF delayed_zoh(const Eigen::VectorXd& num, const Eigen::VectorXd& den, double Ts, Eigen::Index Delays);
// The same for rows already discretised.
DelayedTF with_dead_time(const vqcommon::DiscreteTF& d, Eigen::Index Delays);

// The process of a loop: the model in s with its integrator (1/s: a 0 behind Apc and in
// front of Bpc), and discretised with its dead time of floor(Delay / Ts) samples.
struct DiscreteProcess {
    Eigen::VectorXd Apc, Bpc;  // in s, with the integrator
    SparseRow Bpd, Apd;        // discrete, with the dead time
    Eigen::Index Delays = 0;
};
DiscreteProcess discrete_process(const LoopProcess& process, double Ts);

// True when a sample is larger than `limit` in magnitude or is not finite.
bool unstable(const Eigen::Ref<const Eigen::MatrixXd>& y, double limit = kUnstableLimit);

// The first sample of y larger than `limit` in magnitude or not finite, or -1.
Eigen::Index first_unstable(const Eigen::Ref<const Eigen::VectorXd>& y, double limit = kUnstableLimit);

// BND times FR element by element, with NumPy's warning for the product: BND holds one
// value per point of the grid (FR's size), or one value for all; any other size is a
// ValueError.
Eigen::VectorXd bound_times(const Eigen::VectorXd& BND, const Eigen::VectorXd& FR);
// The same for a bound of another name, which the ValueError names.
Eigen::VectorXd bound_times(const Eigen::VectorXd& BND, const Eigen::VectorXd& FR, const char* name);

}  // namespace velmorapid::loops
