// Prior-loop responses: the set-point step response of a loop as it runs today.  A screening
// of the logged set point R and process value Y decides whether an identification is worth
// trying; the closed loop from R to Y is then identified by plantmodel, its gain adjusted by
// gainmodifyss, and its response to a unit set-point step simulated over 3000 samples with
// the loop's dead time in front.  Signals hold their samples down the first axis; the
// screening's statistics run over all values, as NumPy's do without an axis.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "numeric/npshape.hpp"
#include "vqcommon/statespace.hpp"

namespace velmorapid::loops {

// The messages.
inline constexpr const char* kPriorOk = "ok";
inline constexpr const char* kSpStill = "SP does not move, no result";
inline constexpr const char* kSpMovesLittle = "SP moves too little, result may be poor";
inline constexpr const char* kSpPvCorrelated = "SP and PV almost 100% correlated, no result";
inline constexpr const char* kPvStill = "PV does not move, no result";
inline constexpr const char* kIdentificationFailed = "Identification failed";

// The gain adjustment of the identified loop, gainmodifyss(A, B, C, D, 1, 0.99).
inline constexpr double kPriorGain = 1.0, kPriorPoleRadius = 0.99;

// A host array as the screening reads it: a view of its values in C order, and its shape.
struct ShapedValues {
    Eigen::Map<const Eigen::VectorXd> values;
    numeric::Shape shape;
};

// The steps that work on the host's objects, each with the host's semantics and errors.
struct PriorLoopSteps {
    // Y, read where the correlation test first uses it.
    std::function<ShapedValues()> read_Y;
    // U, Y and R cut to their common number of samples, the smallest of len(Y), len(R), len(U).
    std::function<void()> cut;
    // Delayd = round(Delayc / Tident).
    std::function<void()> dead_time;
    // A, B, C, D of plantmodel(R, Y, [[Delayd]], CVslice, [0]) on the cut data.
    std::function<vqcommon::StateSpace()> plantmodel;
    // An error of the identification or of the gain adjustment: returns when the guard takes
    // it (any error of the host's ordinary hierarchy), throws it on otherwise.
    std::function<void(std::exception_ptr)> identification_failed;
    // Delayd as add_dly reads its delay.
    std::function<std::vector<long>()> step_delay;
};

struct PriorLoopResponse {
    std::optional<Eigen::MatrixXd> STPRSP;  // 3000 x 1 after an identification; none on an early return
    std::string Message;
};

// Steps 1-8 of the screening on R (its values; a 0-D R raises NumPy's ValueError of np.diff)
// and on Y, which read_Y reads at the correlation test: whether the identification is tried,
// and the message so far.  Differently shaped R and Y raise the ValueError of np.column_stack
// (a 1-D signal counting as a column), more than two dimensions that of np.cov.
struct PriorScreening {
    bool identify = false;
    std::string Message;
};
PriorScreening screen_prior_data(const ShapedValues& R, const std::function<ShapedValues()>& read_Y);

// The whole routine: the screening, the cut, the dead time, the guarded identification and
// gain adjustment, and the step response dsssim(A, B, C, D, add_dly(ones(3000), Delayd)).Y.
PriorLoopResponse loopsim_prior(const ShapedValues& R, const PriorLoopSteps& steps);

}  // namespace velmorapid::loops
