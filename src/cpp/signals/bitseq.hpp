// Pseudo-random binary test signal: levels +1 and -1, a switch at sample k when its uniform draw
// R[k] lies below p = 1/Tsw and the run has lasted Tmin samples, or when it has lasted Tmax; the
// initial level is +1 when R[0] > 0.5.  The run counter starts at 1, so the first run is one short.
#pragma once

#include <cstdint>
#include <optional>

#include <Eigen/Core>

#include "numeric/random.hpp"

namespace velmorapid::signals {

// The signal of the draws R (one per sample) and the threshold p.  IndexError for no draws,
// as reading the first one fails.
Eigen::VectorXd switching_signal(const Eigen::VectorXd& R, double p, double Tmin, double Tmax);

// N samples: reseeds rng with Seeds when one is given, then takes exactly N uniform draws.
// ZeroDivisionError for Tsw 0 (after the reseed, before the draws).
Eigen::VectorXd bitseq(Eigen::Index N, double Tsw, double Tmin, double Tmax, std::optional<std::uint32_t> Seeds,
                       numeric::RandomSource& rng);

}  // namespace velmorapid::signals
