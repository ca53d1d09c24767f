#include "numeric/detrend.hpp"

#include "errors.hpp"
#include "numeric/npstats.hpp"

namespace velmorapid::numeric {

Eigen::VectorXd detrend(const Eigen::Ref<const Eigen::VectorXd>& x) {
    if (!all_finite(x)) throw ValueError("array must not contain infs or NaNs");
    const Eigen::Index n = x.size();
    // SciPy's regressor is t_i = (i + 1) / n; centred, t_i - mean(t) = (i - (n - 1) / 2) / n.
    // The slope's scale cancels in the residuals, so the plain sample offset serves.
    const double mid = 0.5 * static_cast<double>(n - 1);
    FpFlags unused;
    const double mean = reduce_sum(x.data(), n, 1, unused) / static_cast<double>(n > 0 ? n : 1);
    Eigen::VectorXd c(n), tt(n), ty(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) - mid;
        c[i] = x[i] - mean;
        tt[i] = t * t;
        ty[i] = t * c[i];
    }
    const double stt = reduce_sum(tt.data(), n, 1, unused);
    const double slope = stt > 0.0 ? reduce_sum(ty.data(), n, 1, unused) / stt : 0.0;
    for (Eigen::Index i = 0; i < n; ++i) c[i] -= slope * (static_cast<double>(i) - mid);
    return c;
}

}  // namespace velmorapid::numeric
