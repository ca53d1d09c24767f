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

inline MemoryError unable_to_allocate(Eigen::Index bytes, Eigen::Index rows, Eigen::Index cols) {
    return MemoryError("Unable to allocate " + std::to_string(bytes) + " bytes for an array with shape (" +
                       std::to_string(rows) + ", " + std::to_string(cols) + ")");
}

// The checks of zeros() alone, for rows x cols elements of Scalar that a caller holds in another form
// (a row with a long dead time carried as a count of zeros): the byte count, or the error.
template <class Scalar>
Eigen::Index checked_bytes(Eigen::Index rows, Eigen::Index cols) {
    if (rows < 0 || cols < 0) throw ValueError("negative dimensions are not allowed");
    Eigen::Index n = 0, bytes = 0;
    if (__builtin_mul_overflow(rows, cols, &n) ||
        __builtin_mul_overflow(n, static_cast<Eigen::Index>(sizeof(Scalar)), &bytes))
        throw ValueError("array is too big; `arr.size * arr.dtype.itemsize` is larger than the maximum possible size.");
    if (bytes > (Eigen::Index(1) << 40)) throw unable_to_allocate(bytes, rows, cols);
    return bytes;
}

template <class M>
M zeros(Eigen::Index rows, Eigen::Index cols) {
    const Eigen::Index bytes = checked_bytes<typename M::Scalar>(rows, cols);
    try {
        return M::Zero(rows, cols);
    } catch (const std::bad_alloc&) {
        throw unable_to_allocate(bytes, rows, cols);
    }
}

}  // namespace velmorapid::numeric
