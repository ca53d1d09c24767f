// Identification of one control loop from its logged OP (U) and PV (Y): screening of both, the data
// segments, the dead time (searched, or the user's), the multivariable identification of the loop
// (plantmodel) cut to the 75 logarithmic grid points, the continuous-time reduction (reduce_ct); then the
// s-domain model (constant term of the denominator 1), the tuning model, the first-order model with its
// frequency response and the bound widened by its distance to the reduced model, both models simulated
// on the logged OP, fit errors on the high-passed selected samples, and the scaling by 1 / Tident of the
// gain-carrying results of an integrating loop.  s-domain rows descend in s, discrete rows ascend in
// q^-1; a dead time of d samples is the lag of the first numerator coefficient, (d - 1) * Tident in time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "ident/reduce_ct.hpp"
#include "numeric/random.hpp"
#include "vqcommon/filters.hpp"

namespace velmorapid::ident {

inline constexpr const char* kOpConstant = "OP (MV) almost constant!";
inline constexpr const char* kPvConstant = "PV (CV) almost constant!";
inline constexpr const char* kSlicesTooShort = "Data slices too short!";
inline constexpr const char* kDelayEstimationFailed = "Delay estimation failed";
// A CV_INT flag that is neither 0 nor 1 leaves the pair without a model order (reduce_ct's ORDER 0).
inline constexpr const char* kNoLoopOrder = "CV_INT must be 0 or 1: no model order was chosen for the loop";

inline constexpr Eigen::Index kLoopGridFirst = 100, kLoopGridEnd = 175;  // the logarithmic grid points
inline constexpr double kLoopHipassCutoff = 0.002;
inline constexpr Eigen::Index kUnscoredSamples = 59;  // selected samples left out of the fit errors
inline constexpr double kZeroDeadTimeFactor = 0.4;    // a dead time of 0 is handed out as 0.4 * Tident

// What the stages read of the loop's multivariable identification: the magnitude of the high-order
// model's frequency response and its bound (one row per frequency), and the grid.
struct LoopIdentification {
    Eigen::MatrixXd Gh, BND;
    Eigen::VectorXd w;
};

// What they read of the pair's reduction (reduce_ct of the one loop).
struct LoopReduction {
    double Ac1 = 0, Ac2 = 0, Bc1 = 0, Bc2 = 0, ORDER = 0, Ac1_1 = 0, Bc1_1 = 0;
    Eigen::VectorXd DENc_tn, NUMc_tn;  // the tuning rows, three entries
    Eigen::MatrixXd STP, STP1;         // 3000 x 1
};

// The nineteen results before the message (see loopmodel's documentation for each).
struct LoopModel {
    Eigen::VectorXd Apc, Bpc;
    double Delayc = 0;
    Eigen::MatrixXd STP, FRQ, BND;
    std::string Grade;
    Eigen::VectorXd w, Apc_tn, Bpc_tn;
    Eigen::MatrixXd Ysim;
    double Yerror = 0;
    Eigen::VectorXd Apc1, Bpc1;
    Eigen::MatrixXd STP1, FRQ1, BND1, Ysim1;
    double Yerror1 = 0;
};

// No model on the early exits (a constant OP or PV, no usable segment): the message says why.
struct LoopModelResult {
    std::optional<LoopModel> model;
    std::string Message = "OK";
};

// The callees and the readings of the caller's arguments, each at the step that uses it; any may throw.
class LoopModelServices {
public:
    virtual ~LoopModelServices() = default;
    // mv_screen(U), mv_screen(Y): a column in which no sample differs from the one before it.
    virtual bool op_constant() = 0;
    virtual bool pv_constant() = 0;
    // segment_pick(CVslice, 0, len(Y)) leaves a range.
    virtual bool segments_left() = 0;
    // The dead time in samples of the identification: searched (deadtime_est) when the user's is
    // negative, else round(Delayc_in / Tident) + 1.  False when the search failed: the dead time is then
    // one sample (the error of the search is discarded).
    virtual bool dead_time() = 0;
    // plantmodel with that dead time, and reduce_ct of its model.
    virtual LoopIdentification plantmodel() = 0;
    virtual LoopReduction reduce_ct() = 0;
    // The pair's grade from plantmodel, as a text.
    virtual std::string grade() = 0;
    // The dead time handed out, in time units: the user's when it is not negative, else reduce_ct's of
    // the pair; 0 becomes 0.4 * Tident.
    virtual double dead_time_out() = 0;
    // The first-order model's dead time in samples: round(Delayc / Tident) + 1 of the handed-out Delayc.
    virtual Eigen::Index first_order_dead_time() = 0;
    // CV_INT[0] == 1.
    virtual bool integrating() = 0;
    // 1 / Tident, the factor of the gain-carrying results of an integrating loop.
    virtual double sample_time_reciprocal() = 0;
    // The zero-order hold c2dm2(num, den, Tident) and misofrq(A, B, w) on the cut grid.
    virtual vqcommon::DiscreteTF c2dm2(const Eigen::VectorXd& num, const Eigen::VectorXd& den) = 0;
    virtual Eigen::MatrixXcd misofrq(const Eigen::VectorXd& A, const Eigen::VectorXd& B) = 0;
    // Copies of U and Y, samples down the rows.
    virtual Eigen::MatrixXd op() = 0;
    virtual Eigen::MatrixXd pv() = 0;
    // hipass(x, 0.002).
    virtual Eigen::MatrixXd hipass(const Eigen::MatrixXd& x) = 0;
    // The selected 1-based sample numbers of the loop in 1..N: segment_pick(CVslice, 0, N)'s second result.
    virtual std::vector<std::int64_t> selected_samples(Eigen::Index N) = 0;
    // add_dly(x, Delay) with the identification's dead time, and add_dly(x, d).
    virtual Eigen::MatrixXd delay_by_dead_time(const Eigen::MatrixXd& x) = 0;
    virtual Eigen::MatrixXd delay_by(const Eigen::MatrixXd& x, Eigen::Index d) = 0;
    // The first item of dsssim(A, B, C, D, u) of the identified model.
    virtual Eigen::MatrixXd simulate(const Eigen::MatrixXd& u) = 0;
};

// The procedure from the screening to the results (the call record, where asked for, comes first and is
// the caller's).  The first-order simulations delay the OP by one sample less than the first-order dead
// time, since the zero-order hold of the model carries that sample itself.  An ORDER that is neither 1
// nor 2 raises ValueError kNoLoopOrder.
LoopModelResult loopmodel(LoopModelServices& services);

}  // namespace velmorapid::ident
