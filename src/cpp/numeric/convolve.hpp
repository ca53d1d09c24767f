// Leading samples of full linear convolutions of one fixed real signal with many short responses, through
// real FFTs of one length: the fixed signal's spectrum is computed once, each response costs one forward and
// one inverse transform.  The samples agree with numpy.convolve(h, x)[:keep] to rounding.
#pragma once

#include <Eigen/Core>

#include "numeric/fft.hpp"

namespace velmorapid::numeric {

class FixedSignalConvolver {
public:
    // x: the fixed signal; keep: the leading samples wanted (1 <= keep <= len(x)).  Only the first keep
    // samples of x and of a response can reach them, so the transforms are 2 keep - 1 long at least.
    FixedSignalConvolver(const Eigen::VectorXd& x, Eigen::Index keep);

    Eigen::Index keep() const { return keep_; }

    // out[t] = sum_m h[m] x[t - m] for t < keep (h of any length; out of keep samples).
    void leading(const Eigen::VectorXd& h, Eigen::Ref<Eigen::VectorXd> out);

private:
    Eigen::Index keep_;
    BufferedRealFft fft_;
    AlignedComplex X_;  // spectrum of x's first keep samples
};

}  // namespace velmorapid::numeric
