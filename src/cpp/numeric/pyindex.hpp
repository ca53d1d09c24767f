// Python's and NumPy's index and slice rules: negative indexes count from the end,
// slices are clamped as PySlice_AdjustIndices clamps them, and the error texts are the
// host's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "errors.hpp"

namespace velmorapid::numeric {

// A NumPy array index on one axis.
inline std::int64_t array_index(std::int64_t i, std::int64_t size, int axis = 0) {
    const std::int64_t j = i < 0 ? i + size : i;
    if (j < 0 || j >= size)
        throw IndexError("index " + std::to_string(i) + " is out of bounds for axis " +
                         std::to_string(axis) + " with size " + std::to_string(size));
    return j;
}

// A Python list index.
inline std::int64_t list_index(std::int64_t i, std::int64_t size) {
    const std::int64_t j = i < 0 ? i + size : i;
    if (j < 0 || j >= size) throw IndexError("list index out of range");
    return j;
}

struct SliceRange {
    std::int64_t start, stop, step, count;
};

// start:stop:step of a sequence of `size` items, each part optional.
inline SliceRange slice_indices(std::optional<std::int64_t> start, std::optional<std::int64_t> stop,
                                std::optional<std::int64_t> step, std::int64_t size) {
    std::int64_t st = step.value_or(1);
    if (st == 0) throw ValueError("slice step cannot be zero");
    if (st < -INT64_MAX) st = -INT64_MAX;  // as CPython clamps it
    std::int64_t b, e;
    if (st > 0) {
        b = start ? *start : 0;
        e = stop ? *stop : size;
        if (b < 0) { b += size; if (b < 0) b = 0; } else if (b > size) b = size;
        if (e < 0) { e += size; if (e < 0) e = 0; } else if (e > size) e = size;
    } else {
        b = start ? *start : size - 1;
        e = stop ? *stop : -size - 1;
        if (b < 0) { b += size; if (b < 0) b = -1; } else if (b >= size) b = size - 1;
        if (e < 0) { e += size; if (e < 0) e = -1; } else if (e >= size) e = size - 1;
    }
    std::int64_t n = 0;
    if (st > 0 && b < e) n = (e - b - 1) / st + 1;
    if (st < 0 && e < b) n = (b - e - 1) / (-st) + 1;
    return {b, e, st, n};
}

}  // namespace velmorapid::numeric
