// Rounding with the host's rules: round() and numpy.round are half to even; int() truncates
// toward zero.  Both return doubles holding whole numbers; callers convert with
// to_int64, which refuses what a 64-bit size cannot hold.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "errors.hpp"

namespace velmorapid::numeric {

// Half to even, whatever the current rounding mode.
inline double round_half_even(double x) {
    const double r = std::round(x);  // half away from zero
    if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
    return r;
}

inline double int_trunc(double x) { return std::trunc(x); }

// The host's errors for a float that no whole number holds, as round() and int() raise them:
// ValueError for NaN, OverflowError for an infinity.
inline void require_whole_number(double x) {
    if (std::isnan(x)) throw ValueError("cannot convert float NaN to integer");
    if (std::isinf(x)) throw OverflowError("cannot convert float infinity to integer");
}

// The host's round(x) of a float: half to even, with its errors for NaN and infinities.
inline double host_round(double x) {
    require_whole_number(x);
    return round_half_even(x);
}

// A whole-numbered double as an int64, as the host would hold it; NaN and values beyond
// 64 bits raise the host's errors for int(nan) and oversize dimensions.
inline std::int64_t to_int64(double x) {
    require_whole_number(x);
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        throw ValueError("Maximum allowed dimension exceeded");
    return static_cast<std::int64_t>(x);
}

// Additions that wrap like NumPy's int64 arithmetic instead of overflowing.
inline std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

}  // namespace velmorapid::numeric
