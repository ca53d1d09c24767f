// Evenly spaced values as numpy.linspace(start, stop, num) makes them: i·step + start with
// step = (stop - start)/(num - 1), and the last value exactly stop.  With endpoint false, as
// numpy.linspace(start, stop, num, endpoint=False): step = (stop - start)/num, stop itself left out.
#pragma once

#include <Eigen/Core>

namespace velmorapid::numeric {

inline Eigen::VectorXd linspace(double start, double stop, Eigen::Index num, bool endpoint) {
    Eigen::VectorXd y(num);
    const Eigen::Index div = endpoint ? num - 1 : num;
    if (num == 1) y[0] = start;
    if (div < 1) return y;
    const double step = (stop - start) / static_cast<double>(div);
    for (Eigen::Index i = 0; i < num; ++i) y[i] = static_cast<double>(i) * step + start;
    if (endpoint) y[num - 1] = stop;
    return y;
}

inline Eigen::VectorXd linspace(double start, double stop, Eigen::Index num) {
    return linspace(start, stop, num, true);
}

}  // namespace velmorapid::numeric
