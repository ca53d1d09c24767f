// PID form conversion: the non-interacting (ideal) form K·(1 + 1/(Ti·s) + Td·s) and the
// interacting (series) form K·(1 + 1/(Ti·s))·(1 + Td·s) of one controller, times in the
// caller's unit.  Written once for every number type: double, or a host number whose
// operators and sqrt/real are the host's (bind/pynumber.hpp), so that the host's ints,
// Fractions and float64 scalars keep their own arithmetic.  Num needs +, -, *, / with
// itself and with int and double literals, a truth-valued <, and sqrt and real found by
// argument-dependent lookup (std::sqrt and std::real for double).  Each host operation
// runs in the order the formulas are written, left to right.
#pragma once

#include <cmath>
#include <complex>

namespace velmorapid::tuning {

template <class Num>
struct PidSettings {
    Num K, Ti, Td;  // gain, integral time, derivative time
};

// Non-interacting to interacting.  A derivative time above a quarter of the integral time
// has no interacting equivalent: it is cut to Ti/4 first (Td equal to Ti/4 stays), which
// gives exactly K/2, Ti/2, Ti/2.  Nothing is guarded: Ti = 0 or negative times follow the
// number type's arithmetic (NaN from the square root of a negative radicand).
template <class Num>
PidSettings<Num> nonint_to_int(const Num& K, const Num& Ti, const Num& Td) {
    using std::real;
    using std::sqrt;
    const Num quarter = 0.25 * Ti;
    const Num m = quarter < Td ? quarter : Td;
    const Num r = sqrt(1 - 4 * m / Ti);
    const Num half_K = K / 2;
    const Num Kn = half_K * (1 + r);
    const Num half_Ti = Ti / 2;
    const Num Tin = half_Ti * (1 + r);
    const Num Tdn = half_Ti * (1 - r);
    return {real(Kn), real(Tin), real(Tdn)};
}

// Interacting to non-interacting: K·(Ti + Td)/Ti, Ti + Td, Ti·Td/(Ti + Td).
template <class Num>
PidSettings<Num> int_to_nonint(const Num& K, const Num& Ti, const Num& Td) {
    const Num Kn = K * (Ti + Td) / Ti;
    const Num Tin = Ti + Td;
    const Num product = Ti * Td;
    const Num Tdn = product / (Ti + Td);
    return {Kn, Tin, Tdn};
}

}  // namespace velmorapid::tuning
