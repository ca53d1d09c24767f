#include "tuning/multiloop_rule.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "errors.hpp"

namespace velmorapid::tuning {

namespace {

[[noreturn]] void no_rule(std::size_t k, const char* reason) {
    throw ValueError("No tuning rule for loop " + std::to_string(k) + ": " + reason);
}

// Rule 1: first order, self-regulating.
LoopSettings self_regulating(double T1, double Kp, double theta, double Tcl) {
    LoopSettings s;
    s.sp.Ti = T1 + theta / 2;
    s.sp.K = (1 / Kp) * (T1 + theta / 2) / (Tcl + theta / 2);
    s.sp.Td = T1 * theta / (2 * T1 + theta);
    s.load.Ti = 2 * Tcl + theta;
    const double lag = Tcl + theta / 2;
    s.load.K = (T1 / Kp) * (2 * Tcl + theta) / (lag * lag);
    s.load.Td = (Tcl * theta + theta * theta / 4) / (2 * Tcl + theta);
    return s;
}

// Rule 2: first order, integrating (Kp the gain of the rows without the integrator).
LoopSettings integrating(double T1, double Kp, double theta, double Tcl) {
    PidTriple t;
    t.Ti = 2 * Tcl + T1 + theta;
    const double lag = Tcl + theta;
    t.K = (1 / Kp) * (2 * Tcl + T1 + theta) / (lag * lag);
    t.Td = (2 * Tcl + theta) * T1 / (2 * Tcl + T1 + theta);
    return {t, t};
}

// The smaller of a and b when b is not smaller, as `a if a < b else b` reads.
double below(double a, double b) { return a < b ? a : b; }

// Rules 3 and 4: real poles with time constants T1 <= T2 (for stable poles).
LoopSettings real_poles(double T1, double T2, double T3, double Kp, double theta, double Tcl) {
    PidTriple t;
    if (T3 >= 0) {
        const double T3n = below(T3, 0.5 * (T1 + T2));
        t.Ti = T1 + T2 - T3n;
        t.K = (1 / Kp) * t.Ti / (Tcl + theta);
        t.Td = (T1 * T2 - t.Ti * T3n) / t.Ti;
        if (t.Td < 0) t.Td = 0;
    } else {
        const double S = Tcl - T3 + theta;
        t.Ti = T1 + T2 - T3 * theta / S;
        t.K = (1 / Kp) * t.Ti / S;
        t.Td = -T3 * theta / S + T1 * T2 / t.Ti;
    }
    PidTriple load = t;
    load.Ti = below(t.Ti, 2 * Tcl + theta);
    return {t, load};
}

// Rules 5 and 6: complex poles of natural time constant tau and damping zeta.
LoopSettings complex_poles(double tau, double zeta, double T3, double Kp, double theta, double Tcl) {
    PidTriple t;
    if (T3 >= 0) {
        const double T3n = below(T3, 1.6 * zeta * tau);
        t.Ti = 2 * zeta * tau - T3n;
        t.K = (1 / Kp) * t.Ti / (Tcl + theta);
        t.Td = (tau * tau - t.Ti * T3n) / t.Ti;
        if (t.Td < 0) t.Td = 0;
    } else {
        const double S = Tcl - T3 + theta;
        t.Ti = 2 * zeta * tau - T3 * theta / S;
        t.K = (1 / Kp) * t.Ti / S;
        t.Td = -T3 * theta / S + tau * tau / t.Ti;
    }
    return {t, t};
}

struct Poles {
    bool real;
    double smallest, largest;  // the real poles (equal for a single one)
};

// The roots of a2·s² + a1·s + a0 (a0 != 0) in closed form.  Leading zeros are told on the
// coefficients as given (the single root -a0/a1); two roots come from the polynomial scaled
// to a largest coefficient of 1, so that the discriminant neither overflows nor underflows.
Poles poles_of(const Eigen::Vector3d& Ac) {
    if (Ac[0] == 0) {
        if (Ac[1] == 0) throw IndexError("index 0 is out of bounds for axis 0 with size 0");
        const double p = -Ac[2] / Ac[1];
        return {true, p, p};
    }
    const double scale = Ac.cwiseAbs().maxCoeff();
    const double a2 = Ac[0] / scale, a1 = Ac[1] / scale, a0 = Ac[2] / scale;
    const double disc = a1 * a1 - 4 * a2 * a0;
    if (!(disc >= 0)) return {false, 0, 0};
    const double q = -0.5 * (a1 + std::copysign(std::sqrt(disc), a1));
    const double p1 = q / a2, p2 = a0 / q;
    return {true, std::min(p1, p2), std::max(p1, p2)};
}

}  // namespace

LoopSettings multiloop_rule(const Eigen::Vector3d& Ac, const Eigen::Vector3d& Bc, double theta, const LoopFlag& flag,
                            double Tcl, std::size_t k) {
    return multiloop_rule(Ac, Bc, theta, flag, [Tcl] { return Tcl; }, k);
}

LoopSettings multiloop_rule(const Eigen::Vector3d& Ac, const Eigen::Vector3d& Bc, double theta, const LoopFlag& flag,
                            const std::function<double()>& Tcl, std::size_t k) {
    if (Ac[2] == 0 && Bc[2] != 0) throw ValueError("Ac and Bc degrees not equal");
    if (Ac[2] == 0 && Bc[2] == 0) {
        const double T1 = Ac[0] / Ac[1];
        const double Kp = Bc[1] / Ac[1];
        if (flag.is(0)) return self_regulating(T1, Kp, theta, Tcl());
        if (flag.is(1)) return integrating(T1, Kp, theta, Tcl());
        no_rule(k, "a first-order model needs CV_INT 0 or 1");
    }
    const double Kp = Bc[2] / Ac[2];
    const double T3 = Bc[1] / Bc[2];
    const Poles p = poles_of(Ac);
    if (!(T3 >= 0) && !(T3 < 0)) no_rule(k, "the lead time T3 of the model is not a number");
    if (p.real) return real_poles(-1 / p.smallest, -1 / p.largest, T3, Kp, theta, Tcl());
    const double tau = std::sqrt(Ac[0] / Ac[2]);
    const double zeta = Ac[1] / (2 * tau * Ac[2]);
    return complex_poles(tau, zeta, T3, Kp, theta, Tcl());
}

}  // namespace velmorapid::tuning
