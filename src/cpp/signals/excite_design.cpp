#include "signals/excite_design.hpp"

#include "numeric/npstats.hpp"
#include "signals/bitseq.hpp"

namespace velmorapid::signals {

using Eigen::Index;
using Eigen::VectorXd;

VectorXd test_signal(Index N3, double SwitchTimeSamp, numeric::RandomSource& rng) {
    VectorXd s = bitseq(N3, SwitchTimeSamp, 1.0, 7.0 * SwitchTimeSamp, std::nullopt, rng);
    const VectorXd u = rng.rand(N3);
    for (Index t = 0; t < N3; ++t) s[t] = s[t] + 0.6 * (u[t] - 0.5);
    return s;
}

TestSignalSet excite_design(Index N3, Index nSignal, const std::function<double(Index)>& SwitchTimeSamp,
                            numeric::RandomSource& rng) {
    TestSignalSet set;
    set.TestSig = Eigen::MatrixXd::Zero(N3, nSignal);
    for (Index k = 0; k < nSignal; ++k) set.TestSig.col(k) = test_signal(N3, SwitchTimeSamp(k), rng);
    set.R = numeric::cov_columns(set.TestSig);
    return set;
}

}  // namespace velmorapid::signals
