// Test-signal sets for plant tests of several loops: per loop a binary signal of bitseq with mean
// switching time SwitchTimeSamp (limits 1 and 7 SwitchTimeSamp, no seed) plus a uniform dither
// 0.6 (u - 0.5), and the covariance of the signals (np.cov of the columns, divisor N3 - 1).
#pragma once

#include <functional>

#include <Eigen/Core>

#include "numeric/random.hpp"
#include "signals/bitseq.hpp"

namespace velmorapid::signals {

// N3 x nSignal signals of any layout (a host array's rows are samples), column k for loop k.
using TestSignals = Eigen::Ref<Eigen::MatrixXd, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>;

// One loop's signal into its column: N3 draws for the binary signal, then N3 for the dither.
void test_signal(double SwitchTimeSamp, numeric::RandomSource& rng, SignalColumn column);

// Fills TestSig loop by loop, asking SwitchTimeSamp(k) when loop k is reached (a loop that fails
// leaves the draws of the loops before it taken), and returns R, nSignal x nSignal.
Eigen::MatrixXd excite_design(TestSignals TestSig, const std::function<double(Eigen::Index)>& SwitchTimeSamp,
                              numeric::RandomSource& rng);

}  // namespace velmorapid::signals
