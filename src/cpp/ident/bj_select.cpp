// The order choice of bj_select.hpp.  The weight 1 / BNDk and the delayed inputs are made once and serve all
// ten candidates; var(Y) is taken at its first use.
#include "ident/bj_select.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "errors.hpp"
#include "ident/bj_weighted.hpp"
#include "ident/pretreat.hpp"
#include "numeric/npstats.hpp"
#include "numeric/rounding.hpp"
#include "vqcommon/filters.hpp"

namespace velmorapid::ident {

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

constexpr Index orders = 10;
constexpr Index passes = 20;
constexpr double diverged = 1e30;   // the score of a candidate that cannot be scored
constexpr double divergence = 1e31;  // the largest error magnitude accepted
constexpr double misfit = 30.0;     // var(e) / var(Y) above it multiplies the score by the same factor

// 1 / X, with NumPy's warnings.
MatrixXd reciprocal(const MatrixXd& X) {
    const MatrixXd W = X.cwiseInverse();
    numeric::warn_elementwise(W, [](Index, Index) { return 1.0; }, X, true, "divide");
    return W;
}

}  // namespace

double order_score(const VectorXd& e, Index nu, Index order, const std::function<double()>& var_Y) {
    const Index N = e.size();
    if (N == 0) throw ValueError("max() arg is an empty sequence");
    // the largest |e| by a scan that takes a value only when it is greater: a leading NaN stays
    double largest = std::abs(e[0]);
    for (Index i = 1; i < N; ++i)
        if (std::abs(e[i]) > largest) largest = std::abs(e[i]);
    if (!(largest < divergence)) return diverged;

    const Index d = (nu + 1) * (order + 1);
    if (N <= d) return diverged;  // the factor (N + d) / (N - d) would be infinite or negative
    Index Nini = static_cast<Index>(numeric::round_half_even(static_cast<double>(N) / 10.0));
    if (Nini >= 50) Nini = 50;
    const double FOEk = static_cast<double>(N + d) / static_cast<double>(N - d) * numeric::var_all(e.tail(N - Nini), 0);
    double asyc = FOEk * (1.0 + 0.03 * static_cast<double>(order));
    if (numeric::scalar_divide(numeric::var_all(e, 0), var_Y()) > misfit) asyc *= misfit;
    return std::isnan(asyc) ? diverged : asyc;
}

BjChoice bj_select(const VectorXd& Aphk, const MatrixXd& Bphk, const MatrixXd& U, const VectorXd& Y,
                   const std::vector<long>& Delay, const VectorXi64& SlSampk, const MatrixXd& BNDk,
                   const VectorXd& wln) {
    const std::vector<Index> rows = sample_rows(SlSampk, Y.size());
    const Index nu = U.cols();
    const MatrixXd W = reciprocal(BNDk);

    std::optional<MatrixXd> Ud;  // the delayed inputs, made after the first reduction
    std::optional<double> varY;
    auto var_Y = [&] {
        if (!varY) varY = numeric::var_all(Y, 0);
        return *varY;
    };
    WeightedReduction reduction(Aphk, Bphk, W, W, wln, orders);  // bj_weighted(Aphk, Bphk, W, W, order, 20, wln)
    std::vector<BjModel> models;
    models.reserve(orders);
    BjChoice r;
    VectorXd e(static_cast<Index>(rows.size()));
    for (Index order = 1; order <= orders; ++order) {
        // the orders from max_noise_order on share one noise model: it is fitted once
        const BjModel* noise = order > max_noise_order ? &models[max_noise_order - 1] : nullptr;
        models.push_back(reduction.reduce(order, passes, noise));
        const BjModel& m = models.back();
        if (!Ud) Ud = vqcommon::add_dly(U, Delay);
        const VectorXd sim = vqcommon::misosim(m.Ap, m.Bp, *Ud);
        if (sim.size() != Y.size())
            throw ValueError("bj_select: Y holds " + std::to_string(Y.size()) + " samples, the inputs U " +
                             std::to_string(sim.size()));
        numeric::FpFlags flags;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Index t = rows[i];
            e[static_cast<Index>(i)] = Y[t] - sim[t];
        }
        for (Index t = 0; t < Y.size(); ++t) flags.arith(Y[t], sim[t], Y[t] - sim[t]);
        flags.warn("subtract");
        r.asyck.push_back(order_score(e, nu, order, var_Y));
    }
    Index opt = 0;
    for (Index k = 1; k < orders; ++k)
        if (r.asyck[static_cast<std::size_t>(k)] < r.asyck[static_cast<std::size_t>(opt)]) opt = k;
    r.order = opt + 1;
    r.Abjopt = models[static_cast<std::size_t>(opt)].Ap;
    r.Bbjopt = models[static_cast<std::size_t>(opt)].Bp;
    return r;
}

}  // namespace velmorapid::ident
