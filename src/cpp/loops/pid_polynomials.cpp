// The PID-type controller table.  Every coefficient is formed left to right as written in
// the table ((0.1*Ti)*Td, Ti + (0.1*Td), ...), so the rows match the host-side formulas to
// the last bit; K then scales each numerator coefficient.
#include "loops/pid_polynomials.hpp"

#include "errors.hpp"
#include "numeric/npstats.hpp"

#include <initializer_list>
#include <string>

namespace velmorapid::loops {
namespace {

Eigen::VectorXd row(std::initializer_list<double> c) {
    Eigen::VectorXd r(static_cast<Eigen::Index>(c.size()));
    Eigen::Index i = 0;
    for (double v : c) r[i++] = v;
    return r;
}

Eigen::VectorXd gained(double K, std::initializer_list<double> c) {
    Eigen::VectorXd r = row(c);
    for (Eigen::Index i = 0; i < r.size(); ++i) r[i] = K * r[i];
    return r;
}

enum class Pid {
    NonintA, IntA, NonintB, IntB, NonintPonP, IntPonP, NonintC, IntC, FoxNonint, FoxInt,
    Unknown
};

// The type texts in the order in which they are tested.
Pid select(std::string_view Type) {
    static constexpr std::pair<std::string_view, Pid> kTypes[] = {
        {"Nonint A", Pid::NonintA},
        {"Int A", Pid::IntA},
        {"Nonint B", Pid::NonintB},
        {"Int B", Pid::IntB},
        {"Nonint PonP DonE", Pid::NonintPonP},
        {"Int PonP DonE", Pid::IntPonP},
        {"Nonint C", Pid::NonintC},
        {"Int C", Pid::IntC},
        {"Fox Nonint", Pid::FoxNonint},
        {"Fox Int", Pid::FoxInt},
    };
    // The comparison covers the whole text, so "int A" or "Int A " with a trailing blank matches
    // no entry and falls through to Unknown.
    for (const auto& [name, kind] : kTypes)
        if (Type == name) return kind;
    return Pid::Unknown;
}

}  // namespace

bool pid_type_uses_spllag(std::string_view Type) {
    // A text outside the table gives false here; only pid_polynomials turns it into an error.
    const Pid kind = select(Type);
    return kind == Pid::FoxNonint || kind == Pid::FoxInt;
}

PidPolynomials pid_polynomials(double K, double Ti, double Td, std::string_view Type,
                               double SPLLAG, double fox_int_td_factor,
                               const char* unknown_type_text, SettingsDivision division) {
    const Pid kind = select(Type);
    // Tested before any arithmetic, so an unknown type reports ValueError even when the settings
    // would also divide by zero.
    if (kind == Pid::Unknown) throw ValueError(unknown_type_text);

    if (kind == Pid::FoxNonint || kind == Pid::FoxInt) {
        double tau;
        if (kind == Pid::FoxNonint) {
            tau = Td / 10;
        } else {
            const double f = fox_int_td_factor;
            // With f = 1, Ti = 10 and Td = 2.5, num is 25 and den is 125, so tau is 0.2. The
            // factor f weights Td in both places.
            const double num = (Ti * Td) * f, den = 10 * (Ti + f * Td);
            // Under NumpyScalar a zero den goes on to the division: Ti = Td = 0 gives NaN, and Ti
            // = 2, Td = -2 with f = 1 gives -4/0, minus infinity, which then spreads into Rc and
            // Tc.
            if (den == 0 && division == SettingsDivision::HostFloat) throw ZeroDivisionError("float division by zero");
            tau = num / den;
            if (division == SettingsDivision::NumpyScalar) {
                numeric::FpFlags flags;
                flags.division(num, den, tau);
                flags.warn("scalar divide");
            }
        }
        const double tau2 = tau * tau;
        const double W = SPLLAG;
        TwoDofPid c;
        // Ti s (0.5 tau^2 s^2 + tau s + 1). The zero constant term is the integrator. Ti = 10 and
        // tau = 0.2 give 0.2, 2, 10, 0.
        c.Rc = row({(0.5 * Ti) * tau2, Ti * tau, Ti, 0.0});
        // The product (W Ti s + 1)(0.5 tau^2 s^2 + tau s + 1), so the filter in Rc cancels and the
        // set point sees K (W Ti s + 1) / (Ti s).
        c.Tc = gained(K, {((0.5 * W) * Ti) * tau2, ((W * Ti) * tau) + (0.5 * tau2),
                          (W * Ti) + tau, 1.0});
        // The leading zero pads the second-order numerator to the four coefficients of Rc and Tc.
        // The interacting form is (Ti s + 1)(Td s + 1).
        c.Sc = kind == Pid::FoxNonint ? gained(K, {0.0, Ti * Td, Ti, 1.0})
                                      : gained(K, {0.0, Ti * Td, Ti + Td, 1.0});
        return c;
    }

    // Ti s (0.1 Td s + 1), and the three numerators built on it: the full non-interacting
    // and interacting ones, and the reduced one without derivative action on the set point.
    const Eigen::VectorXd den = row({(0.1 * Ti) * Td, Ti, 0.0});
    // (Ti s + 1)(0.1 Td s + 1) + Ti Td s^2, which is where the 1.1 comes from. These lambdas run
    // only in the case that is chosen.
    auto full_nonint = [&] { return gained(K, {(1.1 * Ti) * Td, Ti + (0.1 * Td), 1.0}); };
    auto full_int = [&] { return gained(K, {Ti * Td, Ti + Td, 1.0}); };
    // (Ti s + 1)(0.1 Td s + 1): over den the filter cancels and leaves K (1 + 1/(Ti s)).
    auto reduced = [&] { return gained(K, {(0.1 * Ti) * Td, Ti + (0.1 * Td), 1.0}); };
    // Over den this leaves K / (Ti s), integral action alone.
    auto integral_only = [&] { return gained(K, {0.1 * Td, 1.0}); };

    switch (kind) {
        case Pid::NonintA: return OneDofPid{den, full_nonint()};
        case Pid::IntA: return OneDofPid{den, full_int()};
        case Pid::NonintB: return TwoDofPid{den, reduced(), full_nonint()};
        case Pid::IntB: return TwoDofPid{den, reduced(), full_int()};
        case Pid::NonintPonP: return TwoDofPid{den, full_nonint(), reduced()};
        case Pid::IntPonP: return TwoDofPid{den, full_int(), reduced()};
        // Tc has two coefficients against three in Sc, so the rows line up from the constant term
        // at the end, not from index 0.
        case Pid::NonintC: return TwoDofPid{den, integral_only(), full_nonint()};
        case Pid::IntC: return TwoDofPid{den, integral_only(), full_int()};
        default: break;
    }
    throw ValueError(unknown_type_text);  // not reached
}

TwoDofPid pid_polynomials_2dof(double K, double Ti, double Td, std::string_view Type,
                               double SPLLAG, double fox_int_td_factor,
                               const char* unknown_type_text) {
    // The division argument stays at its default HostFloat, so a zero Fox Int denominator throws
    // here.
    PidPolynomials c =
        pid_polynomials(K, Ti, Td, Type, SPLLAG, fox_int_td_factor, unknown_type_text);
    // The one-degree types hold the other alternative, so they reach the throw below with the
    // caller's text.
    if (auto* two = std::get_if<TwoDofPid>(&c)) return std::move(*two);
    throw ValueError(unknown_type_text);
}

}  // namespace velmorapid::loops
