// A source of random numbers that the core takes as an argument.  In the host it is
// NumPy's process-wide legacy generator (bind/pyrandom.hpp), so the host sees its state
// move exactly as each routine states; C++-only tests may pass a local one.
#pragma once

#include <cstdint>

#include <Eigen/Core>

namespace velmorapid::numeric {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void seed(std::uint32_t s) = 0;
    // n standard normal / uniform [0, 1) numbers, drawn in the generator's order
    // (for a matrix, row by row as numpy.random.randn(rows, cols) draws them).
    virtual Eigen::VectorXd randn(Eigen::Index n) = 0;
    virtual Eigen::VectorXd rand(Eigen::Index n) = 0;
};

// A source that moves no generator: seeds are ignored and draws are zeros.  For a caller that runs a
// routine many times whose every call reseeds and then draws the same count, so that only the last call
// decides the state: it seeds and draws once on the real generator and lets the repeats use this one.
class NoDraws final : public RandomSource {
public:
    void seed(std::uint32_t) override {}
    Eigen::VectorXd randn(Eigen::Index n) override { return Eigen::VectorXd::Zero(n); }
    Eigen::VectorXd rand(Eigen::Index n) override { return Eigen::VectorXd::Zero(n); }
};

}  // namespace velmorapid::numeric
