// Evenly spaced values as numpy.linspace(start, stop, num) makes them: i·step + start with
// step = (stop - start)/(num - 1), and the last value exactly stop.
#pragma once

#include <Eigen/Core>

namespace velmorapid::numeric {

inline Eigen::VectorXd linspace(double start, double stop, Eigen::Index num) {
    Eigen::VectorXd y(num);
    if (num == 1) y[0] = start;
    if (num < 2) return y;
    const double step = (stop - start) / static_cast<double>(num - 1);
    for (Eigen::Index i = 0; i < num; ++i) y[i] = static_cast<double>(i) * step + start;
    y[num - 1] = stop;
    return y;
}

}  // namespace velmorapid::numeric
