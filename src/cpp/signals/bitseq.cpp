#include "signals/bitseq.hpp"

#include "errors.hpp"

namespace velmorapid::signals {

using Eigen::Index;
using Eigen::VectorXd;

VectorXd switching_signal(const VectorXd& R, double p, double Tmin, double Tmax) {
    const Index N = R.size();
    if (N == 0) throw IndexError("index 0 is out of bounds for axis 0 with size 0");
    double P_M = R[0] > 0.5 ? 1.0 : -1.0;
    double Length = 1;  // a whole number; compared with the limits as the host compares numbers
    VectorXd U(N);
    for (Index k = 0; k < N; ++k) {
        if ((R[k] < p && Length >= Tmin) || Length >= Tmax) {
            P_M = -P_M;
            Length = 1;
        } else {
            Length += 1;
        }
        U[k] = P_M;
    }
    return U;
}

VectorXd bitseq(Index N, double Tsw, double Tmin, double Tmax, std::optional<std::uint32_t> Seeds,
                numeric::RandomSource& rng) {
    if (Seeds) rng.seed(*Seeds);
    if (Tsw == 0.0) throw ZeroDivisionError("division by zero");
    const double p = 1.0 / Tsw;
    if (N < 0) throw ValueError("negative dimensions are not allowed");
    return switching_signal(rng.rand(N), p, Tmin, Tmax);
}

}  // namespace velmorapid::signals
