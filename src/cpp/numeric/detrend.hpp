// scipy.signal.detrend(x) with its defaults (type "linear", one piece): x less its
// least-squares straight line over the sample numbers.  The line is fitted in centred form,
// which gives SciPy's residuals to rounding; a single sample leaves 0, as SciPy's
// minimum-norm fit does, and no samples leave nothing.
#pragma once

#include <Eigen/Core>

namespace velmorapid::numeric {

// ValueError "array must not contain infs or NaNs" (the check of SciPy's least squares)
// when x holds a value that is not finite.
Eigen::VectorXd detrend(const Eigen::Ref<const Eigen::VectorXd>& x);

}  // namespace velmorapid::numeric
