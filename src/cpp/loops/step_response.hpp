// Unit-step responses of discrete models with a dead time, from rest: the response of
// b/a (ascending powers of q^-1, lfilter's form) to a step at sample 0, delayed by a whole
// number of samples.  Filtered as scipy.signal.lfilter filters (vqcommon::lfilter).
#pragma once

#include <Eigen/Core>

#include "vqcommon/filters.hpp"

namespace velmorapid::loops {

// The 3000-sample horizon of the model and loop responses.
inline constexpr Eigen::Index kResponseSamples = 3000;

// n samples: `delay` zeros (none for delay <= 0, all n from delay >= n on), then the first
// n - delay values of lfilter(b, a, ones(n)).
Eigen::VectorXd delayed_step_response(const vqcommon::DiscreteTF& model, double delay,
                                      Eigen::Index n = kResponseSamples);

}  // namespace velmorapid::loops
