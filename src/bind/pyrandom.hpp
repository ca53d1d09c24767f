// NumPy's process-wide legacy generator as the core's RandomSource: every seed and draw
// goes through numpy.random, so the host sees its state exactly as NumPy's own calls
// would leave it.
#pragma once

#include <pybind11/pybind11.h>

#include "numeric/random.hpp"

namespace velmorapid::bind {

class NumpyRandom final : public numeric::RandomSource {
public:
    NumpyRandom();
    void seed(std::uint32_t s) override;                 // numpy.random.seed(s)
    Eigen::VectorXd randn(Eigen::Index n) override;       // numpy.random.randn(n)
    Eigen::VectorXd rand(Eigen::Index n) override;        // numpy.random.rand(n)

    // The same with a host object passed unchanged, for routines whose seed or count is the
    // caller's: NumPy's own errors (a seed it refuses leaves the generator as it stood; a
    // count that is not a whole number or is negative draws nothing).  All values drawn, in
    // C order.
    void seed(pybind11::handle s);
    Eigen::VectorXd rand(pybind11::handle n);

private:
    pybind11::module_ random_;
};

}  // namespace velmorapid::bind
