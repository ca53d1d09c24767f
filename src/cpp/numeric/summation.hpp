// NumPy's pairwise summation (the order np.sum / np.mean use along a contiguous axis),
// so that means feeding sensitive filters match the host's to the last bit.
#pragma once

#include <cstddef>

namespace velmorapid::numeric {

// Sum of n values a[0], a[stride], ... in NumPy's pairwise order (blocks of 128, eight
// partial sums inside a block).
inline double pairwise_sum(const double* a, std::ptrdiff_t n, std::ptrdiff_t stride = 1) {
    if (n < 8) {
        double res = 0.0;
        for (std::ptrdiff_t i = 0; i < n; ++i) res += a[i * stride];
        return res;
    }
    if (n <= 128) {
        double r[8];
        for (int j = 0; j < 8; ++j) r[j] = a[j * stride];
        std::ptrdiff_t i = 8;
        for (; i < n - (n % 8); i += 8)
            for (int j = 0; j < 8; ++j) r[j] += a[(i + j) * stride];
        double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) res += a[i * stride];
        return res;
    }
    std::ptrdiff_t n2 = n / 2;
    n2 -= n2 % 8;
    return pairwise_sum(a, n2, stride) + pairwise_sum(a + n2 * stride, n - n2, stride);
}

}  // namespace velmorapid::numeric
