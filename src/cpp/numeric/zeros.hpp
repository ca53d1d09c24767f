// Zero-filled Eigen arrays with NumPy's errors for sizes that cannot be held: ValueError for a
// negative dimension or a byte count beyond 64 bits, MemoryError for memory that is not there.
// Beyond 1 TiB the allocation is not even tried (no machine we run on has it, and a
// sanitizer build would abort on the attempt).
#pragma once

#include <new>
#include <string>

#include <Eigen/Core>

#include "errors.hpp"

namespace velmorapid::numeric {

template <class M>
M zeros(Eigen::Index rows, Eigen::Index cols) {
    if (rows < 0 || cols < 0) throw ValueError("negative dimensions are not allowed");
    Eigen::Index n = 0, bytes = 0;
    if (__builtin_mul_overflow(rows, cols, &n) ||
        __builtin_mul_overflow(n, static_cast<Eigen::Index>(sizeof(typename M::Scalar)), &bytes))
        throw ValueError("array is too big; `arr.size * arr.dtype.itemsize` is larger than the maximum possible size.");
    auto unable = [&] {
        return MemoryError("Unable to allocate " + std::to_string(bytes) + " bytes for an array with shape (" +
                           std::to_string(rows) + ", " + std::to_string(cols) + ")");
    };
    if (bytes > (Eigen::Index(1) << 40)) throw unable();
    try {
        return M::Zero(rows, cols);
    } catch (const std::bad_alloc&) {
        throw unable();
    }
}

}  // namespace velmorapid::numeric
