/*
 * Derives each compensator by comparing a disturbance column with the loop's own diagonal entry.
 * The checks come first, so the diagonal and the columns after it exist once the loops run. Each
 * flagged operation is followed at once by its warning, keeping warnings in calculation order.
 */
#include "tuning/ffwd_settings.hpp"

#include "errors.hpp"
#include "numeric/npstats.hpp"

namespace velmorapid::tuning {

using Eigen::Index;
using Eigen::MatrixXd;

namespace {

// The larger of a and b, a when they are equal or unordered (the host's max(a, b)).
double host_max(double a, double b) { return b > a ? b : a; }

}  // namespace

FfwdResult ffwd_settings(const MatrixXd& Tau_1, const MatrixXd& Gain_1, const MatrixXd& Delayc,
                         const std::function<bool()>& integrating) {
    const auto same = [&](const MatrixXd& x) { return x.rows() == Tau_1.rows() && x.cols() == Tau_1.cols(); };
    if (!same(Gain_1) || !same(Delayc)) throw ValueError(kFfwdShapeError);
    const Index ny = Tau_1.rows(), nu = Tau_1.cols();
    if (nu <= ny) return {std::nullopt, kFfwdNoDisturbances};
    if (integrating()) return {std::nullopt, kFfwdIntegrators};

    const Index nff = nu - ny;
    FfwdSettings s{MatrixXd::Zero(ny, nff), MatrixXd::Zero(ny, nff), MatrixXd::Zero(ny, nff), MatrixXd::Zero(ny, nff)};
    numeric::FpFlags flags;
    for (Index i = 0; i < ny; ++i) {
        for (Index j = 0; j < nff; ++j) {
            // Disturbances follow the ny manipulated inputs: for 2 x 3 matrices, j = 0 reads
            // column 2.
            const Index k = ny + j;
            const double scaled = 0.88 * Gain_1(i, k);
            flags.arith(0.88, Gain_1(i, k), scaled);
            flags.warn("scalar multiply");
            s.K_ff(i, j) = scaled / Gain_1(i, i);
            flags.division(scaled, Gain_1(i, i), s.K_ff(i, j));
            flags.warn("scalar divide");
            // The floor keeps lead/lag at 3 or less for positive time constants: 2 against 9/3
            // gives 3.
            s.Tau_lag_ff(i, j) = host_max(Tau_1(i, k), Tau_1(i, i) / 3);
            s.Tau_lead_ff(i, j) = Tau_1(i, i);
            const double excess = Delayc(i, k) - Delayc(i, i);
            flags.arith(Delayc(i, k), -Delayc(i, i), excess);
            flags.warn("scalar subtract");
            // A disturbance faster than the loop (delays 2 and 5) gives 0, and so does a NaN
            // excess, because 0.0 is the first operand.
            s.Delayc_ff(i, j) = host_max(0.0, excess);
        }
    }
    return {std::move(s), "OK"};
}

}  // namespace velmorapid::tuning
