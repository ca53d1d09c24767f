/*
 * Makes a signal of +1 and -1 that holds its level for a while and flips at random. The bitseq
 * overloads seed the generator, draw one uniform number per sample and pass them to
 * switching_signal with the flip chance 1 / Tsw.
 */
#include "signals/bitseq.hpp"

#include "errors.hpp"

namespace velmorapid::signals {

using Eigen::Index;
using Eigen::VectorXd;

void switching_signal(const Eigen::Ref<const VectorXd>& R, double p, double Tmin, double Tmax, SignalColumn U) {
    const Index N = R.size();
    if (N == 0) throw IndexError("index 0 is out of bounds for axis 0 with size 0");
    if (U.size() != N) throw ValueError("switching_signal: one sample per draw");
    double P_M = R[0] > 0.5 ? 1.0 : -1.0;
    double Length = 1;  // a whole number; compared with the limits as the host compares numbers
    for (Index k = 0; k < N; ++k) {
        // Reaching Tmax flips whatever the draw. With p 0.5, Tmin 2, Tmax 3 and draws 0.9, 0.1,
        // 0.2 the output is 1, -1, -1: the last draw comes too early.
        if ((R[k] < p && Length >= Tmin) || Length >= Tmax) {
            P_M = -P_M;
            Length = 1;
        } else {
            Length += 1;
        }
        U[k] = P_M;
    }
}

void bitseq(double Tsw, double Tmin, double Tmax, std::optional<std::uint32_t> Seeds, numeric::RandomSource& rng,
            SignalColumn U) {
    // Seeding comes before the zero check, so a failing call still reseeds.
    if (Seeds) rng.seed(*Seeds);
    if (Tsw == 0.0) throw ZeroDivisionError("division by zero");
    const double p = 1.0 / Tsw;
    switching_signal(rng.rand(U.size()), p, Tmin, Tmax, U);
}

VectorXd bitseq(Index N, double Tsw, double Tmin, double Tmax, std::optional<std::uint32_t> Seeds,
                numeric::RandomSource& rng) {
    if (N < 0) throw ValueError("negative dimensions are not allowed");
    VectorXd U(N);
    bitseq(Tsw, Tmin, Tmax, Seeds, rng, U);
    return U;
}

}  // namespace velmorapid::signals
