/*
 * Turns a continuous model into discrete rows, from which both the delayed step response and the
 * gain curve are computed.
 */
#include "loops/freerun_curve.hpp"

#include "loops/step_response.hpp"
#include "vqcommon/freqresp.hpp"
#include "vqcommon/polynomials.hpp"

namespace velmorapid::loops {

using Eigen::Index;
using Eigen::VectorXd;

vqcommon::DiscreteTF freerun_zoh(const VectorXd& num, const VectorXd& den, double T) {
    // The last coefficient is never dropped: [0, 0, 2, 1] gives lead 2, and an all-zero den keeps
    // one 0.
    Index lead = 0;
    while (lead < den.size() - 1 && den[lead] == 0.0) ++lead;
    return vqcommon::c2dm2(num, den.tail(den.size() - lead), T);
}

FreeRun freerun_curve(const vqcommon::DiscreteTF& model, Index Delayd, const VectorXd& w) {
    FreeRun r;
    r.stp = delayed_step_response(model, static_cast<double>(Delayd));
    // Delayd is left out because a pure delay has gain 1.
    r.frq = vqcommon::d_bode2(model.b, model.a, w).mag;
    return r;
}

}  // namespace velmorapid::loops
