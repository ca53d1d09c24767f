// Pseudo-random binary test signal: levels +1 and -1, a switch at sample k when its uniform draw
// R[k] lies below p = 1/Tsw and the run has lasted Tmin samples, or when it has lasted Tmax; the
// initial level is +1 when R[0] > 0.5.  The run counter starts at 1, so the first run is one short.
#pragma once

#include <cstdint>
#include <optional>

#include <Eigen/Core>

#include "numeric/random.hpp"

namespace velmorapid::signals {

// A signal of samples down a column, contiguous or strided (a column of a row-major matrix).
using SignalColumn = Eigen::Ref<Eigen::VectorXd, 0, Eigen::InnerStride<>>;

// The signal of the draws R (one per sample) and the threshold p, written into U (as long as R).
// IndexError for no draws, as reading the first one fails.
void switching_signal(const Eigen::Ref<const Eigen::VectorXd>& R, double p, double Tmin, double Tmax, SignalColumn U);

// The signal of U's length N: reseeds rng with Seeds when one is given, then takes exactly N
// uniform draws.  ZeroDivisionError for Tsw 0 (after the reseed, before the draws); the form that
// returns the signal refuses a negative N with ValueError before anything else.
void bitseq(double Tsw, double Tmin, double Tmax, std::optional<std::uint32_t> Seeds, numeric::RandomSource& rng,
            SignalColumn U);
Eigen::VectorXd bitseq(Eigen::Index N, double Tsw, double Tmin, double Tmax, std::optional<std::uint32_t> Seeds,
                       numeric::RandomSource& rng);

}  // namespace velmorapid::signals
