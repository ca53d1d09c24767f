/*
 * Fills the columns in loop order from one shared generator, so each loop's samples depend on the
 * draws taken before it.
 */
#include "signals/excite_design.hpp"

#include "numeric/npstats.hpp"

namespace velmorapid::signals {

using Eigen::Index;

void test_signal(double SwitchTimeSamp, numeric::RandomSource& rng, SignalColumn column) {
    bitseq(SwitchTimeSamp, 1.0, 7.0 * SwitchTimeSamp, std::nullopt, rng, column);
    // These draws follow those of bitseq; with u in [0, 1), a level of +1 ends between 0.7 and
    // 1.3.
    const Eigen::VectorXd u = rng.rand(column.size());
    for (Index t = 0; t < column.size(); ++t) column[t] = column[t] + 0.6 * (u[t] - 0.5);
}

Eigen::MatrixXd excite_design(TestSignals TestSig, const std::function<double(Index)>& SwitchTimeSamp,
                              numeric::RandomSource& rng) {
    for (Index k = 0; k < TestSig.cols(); ++k) test_signal(SwitchTimeSamp(k), rng, TestSig.col(k));
    return numeric::cov_columns(TestSig);
}

}  // namespace velmorapid::signals
