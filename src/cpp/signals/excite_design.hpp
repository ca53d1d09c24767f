// Test-signal sets for plant tests of several loops: per loop a binary signal of bitseq with mean
// switching time SwitchTimeSamp (limits 1 and 7 SwitchTimeSamp, no seed) plus a uniform dither
// 0.6 (u - 0.5), and the covariance of the signals (np.cov of the columns, divisor N3 - 1).
#pragma once

#include <functional>

#include <Eigen/Core>

#include "numeric/random.hpp"

namespace velmorapid::signals {

struct TestSignalSet {
    Eigen::MatrixXd TestSig;  // N3 x nSignal, column k the signal of loop k
    Eigen::MatrixXd R;        // nSignal x nSignal
};

// One loop's signal: N3 draws for the binary signal, then N3 for the dither.
Eigen::VectorXd test_signal(Eigen::Index N3, double SwitchTimeSamp, numeric::RandomSource& rng);

// The loops in order; SwitchTimeSamp(k) is asked for when loop k is reached, so a loop that
// fails leaves the draws of the loops before it taken.
TestSignalSet excite_design(Eigen::Index N3, Eigen::Index nSignal,
                            const std::function<double(Eigen::Index)>& SwitchTimeSamp, numeric::RandomSource& rng);

}  // namespace velmorapid::signals
