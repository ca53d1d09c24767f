#include "loops/step_response.hpp"

#include <algorithm>

namespace velmorapid::loops {

Eigen::VectorXd delayed_step_response(const vqcommon::DiscreteTF& model, double delay, Eigen::Index n) {
    const Eigen::Index shift = delay >= 1.0 ? static_cast<Eigen::Index>(std::min(delay, static_cast<double>(n))) : 0;
    Eigen::VectorXd y = Eigen::VectorXd::Zero(n);
    // the denominator is checked even when every sample lies in the dead time
    const Eigen::VectorXd step = vqcommon::lfilter(model.b, model.a, Eigen::VectorXd::Ones(n - shift).eval());
    y.tail(n - shift) = step;
    return y;
}

}  // namespace velmorapid::loops
