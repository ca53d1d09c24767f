// A PID loop on a model the caller knows: the closed-loop set-point and load responses of
// loopsim's loop (3000 samples each; no error bound, no robustness curve) beside the
// model's own step response after its dead time and its frequency response.
// Rows in s are in descending powers of s; discrete rows lag 0 first.
#pragma once

#include <Eigen/Core>
#include <functional>
#include <optional>
#include <string_view>

#include "loops/closed_loop.hpp"
#include "vqcommon/freqresp.hpp"

namespace velmorapid::loops {

struct KnownModelResponses {
    // The loop's responses; none when the set-point response of a one-degree-of-freedom
    // loop is unstable (larger than 1000 in magnitude, or not finite).
    std::optional<Eigen::VectorXd> Ysp, Usp, Yld, Uld;
    bool set_point_unstable = false;
    // The model Bpc/Apc itself (no integrator): its response to a unit step that starts
    // after round(Delay / Ts) samples (halves to even), and its frequency response on w.
    Eigen::VectorXd StepRes;
    vqcommon::BodeResult FreqRes;
};

// After the checks of the settings.  The model's own responses come first, then the
// loop's process with its integrator and floor(Delay / Ts) samples of dead time, then the
// controller of `Type` (SPLLAG read by the Foxboro types only).
// ValueError for a step delay outside 0 .. 3000 samples and for an unknown type.
KnownModelResponses loopsim_known(const LoopProcess& process, double K, double Ti, double Td,
                                  std::string_view Type, double Ts, const Eigen::VectorXd& w,
                                  const std::function<double()>& SPLLAG);

}  // namespace velmorapid::loops
