// Open-loop response of a continuous-time model in identification form: the model
// num(s)/den(s) (descending powers of s) held by a zero-order hold, in ascending powers of
// q^-1, with its dead time in whole samples; its unit-step response over 3000 samples from
// rest, and the magnitude of its frequency response on a grid of frequencies in rad/sample
// (the caller's: numpy.logspace(-4, 0, 75) * numpy.pi, whose values are NumPy's own).
#pragma once

#include <Eigen/Core>

#include "vqcommon/filters.hpp"

namespace velmorapid::loops {

// The zero-order hold of num/den at T as scipy.signal.cont2discrete gives it: the leading
// zeros of den dropped first, so that both rows hold the degree of den plus one
// coefficients (vqcommon::c2dm2 otherwise, its errors included).
vqcommon::DiscreteTF freerun_zoh(const Eigen::VectorXd& num, const Eigen::VectorXd& den, double T);

struct FreeRun {
    Eigen::VectorXd stp;  // 3000 values
    Eigen::VectorXd frq;  // |H| on w; the dead time leaves it unchanged
};

// The responses of `model` delayed by Delayd >= 0 samples.
FreeRun freerun_curve(const vqcommon::DiscreteTF& model, Eigen::Index Delayd, const Eigen::VectorXd& w);

}  // namespace velmorapid::loops
