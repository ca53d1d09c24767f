// A cascade as its outer controller sees it: the inner PID loop closed on the inner process with its
// dead time, in series with the outer process, all held and sampled at the outer sample time Ts1; the
// cascade's magnitude and error bound on a frequency grid and its stability, then, from its reduction
// to a continuous-time model with dead time, the reduced model, the model for tuning and a first-order
// approximation with its magnitude and bound, rescaled from the inner set point to the outer controller
// output.  Rows in s descend in powers of s; discrete rows are lag 0 first; dead times are whole samples.
//
// As the routine is defined, and kept so: the inner-loop message answers for an unstable outer process
// too; every factor the two-degree-of-freedom inner loop is built from counts as a pole, cancelled or
// not; the first-order results are neither scaled nor divided; the tuning rows lose a trailing 0 each.
#pragma once

#include <array>
#include <string>

#include <Eigen/Core>

#include "vqcommon/statespace.hpp"

namespace velmorapid::loops {

inline constexpr const char* kCascadeOk = "ok";
inline constexpr const char* kInnerLoopUnstable = "Secondary (inner) loop unstable";
// A pole of larger magnitude makes the cascade unstable.  The set-point prefilter's integrator sits
// at z = 1 and cancels against the sensitivity's numerator only in exact arithmetic; computed as a
// root of its own factor it stays within a few units in the last place of 1.
inline constexpr double kCascadePoleLimit = 1 + 1e-8;

// What the reduction gives for the cascade's one pair.
struct CascadeReduction {
    double Ac1 = 0, Ac2 = 0, Bc1 = 0, Bc2 = 0;  // Bc1/(s + Ac1), or (Bc1 s + Bc2)/(s^2 + Ac1 s + Ac2)
    double ORDER = 0;                           // 1 or 2; any other order forms no reduced model
    Eigen::VectorXd DENc_tn, NUMc_tn;           // the tuning model, [1, a, 0] / [0, b, 0] or three terms
    double Ac1_1 = 0, Bc1_1 = 0;                // the first-order model Bc1_1/(s + Ac1_1)
};

// What the routine obtains from its caller as it runs: each argument at the step that first uses it
// (so that its errors come in the routine's order), and the reduction.  Any of them may throw.
class CascadeServices {
public:
    virtual ~CascadeServices() = default;
    // Dead times and the sample time, in time units, read in this order.
    virtual double Delayc1() = 0;
    virtual double Ts1() = 0;
    virtual double Delayc2() = 0;
    // The inner process in s, numerator first.
    virtual Eigen::VectorXd Bc2() = 0;
    virtual Eigen::VectorXd Ac2() = 0;
    // K2, Ti2, Td2 = PID2, taken as they are; the type text; SPLLAG2, read by the Foxboro types only.
    virtual std::array<double, 3> PID2() = 0;
    virtual std::string Type2() = 0;
    virtual double SPLLAG2() = 0;
    // The outer process in s (numerator first), the grid in rad/sample and the outer model's bound:
    // one value per point of the grid, or one for all.
    virtual Eigen::VectorXd Bc1() = 0;
    virtual Eigen::VectorXd Ac1() = 0;
    virtual Eigen::VectorXd w() = 0;
    virtual Eigen::VectorXd BND1() = 0;
    // The reduction of a stable cascade: its realisation with ORDS states and the outer dead time of
    // Delayd1 samples.
    virtual CascadeReduction reduce_ct(const vqcommon::StateSpace& ss, Eigen::Index ORDS, Eigen::Index Delayd1) = 0;
    // All samples of the inner set point and of the outer controller output, read in this order.
    virtual Eigen::VectorXd SPdata2() = 0;
    virtual Eigen::VectorXd MVdata1() = 0;
    // CV_INT1 == 1: the outer controlled variable integrates.
    virtual bool integrating() = 0;
};

// The results.  FRQcas and BNDcas (one value per point of w) are always formed; the others only for a
// stable cascade (`stable`, Message "ok").  For an integrating outer loop Bcas, Bcas_tn, FRQcas and
// BNDcas are divided by Ts1, and the caller divides the reduction's step response STPcas, which it
// holds, as well; BNDcas_1 is formed on the undivided BNDcas.
struct CascadeResult {
    bool stable = false;
    bool integrating = false;
    std::string Message;
    Eigen::VectorXd FRQcas, BNDcas;
    Eigen::VectorXd Acas, Bcas;        // the reduced model, Bcas times K12
    Eigen::VectorXd Acas_tn, Bcas_tn;  // the tuning model, last denominator term 1, Bcas_tn times K12
    Eigen::VectorXd Acas_1, Bcas_1;    // the first-order model [1/c, 1], [0, d/c]
    Eigen::VectorXd FRQcas_1, BNDcas_1;
};

// The whole routine.  ZeroDivisionError for Ts1 0 and ValueError for a negative dead time (both from
// dead_time_samples); ValueError "Unknown PID type" for a type outside the table; LinAlgError "Array
// must not contain infs or NaNs" when the stability test meets coefficients that are not finite;
// ValueError when either record's sample standard deviation is 0 or not finite (the gain ratio
// K12 = std(SPdata2) / std(MVdata1) would be 0 or inf).  Errors of the utility layer pass through.
CascadeResult nested_eval(CascadeServices& s);

}  // namespace velmorapid::loops
