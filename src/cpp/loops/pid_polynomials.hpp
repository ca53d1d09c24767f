// The PID-type controller table: the continuous-time controller of each of the ten PID
// types as coefficient rows in descending powers of s (constant term last), with the gain K
// on every numerator coefficient and a derivative filter of time constant Td/10 (a
// second-order measurement filter for the two Foxboro types).
#pragma once

#include <Eigen/Core>
#include <string_view>
#include <variant>

namespace velmorapid::loops {

// u = (Bcpid / Acpid) (r - y): "Nonint A" and "Int A".
struct OneDofPid {
    Eigen::VectorXd Acpid;  // denominator
    Eigen::VectorXd Bcpid;  // numerator
};

// Rc u = Tc r - Sc y: the eight other types.
struct TwoDofPid {
    Eigen::VectorXd Rc;  // common denominator
    Eigen::VectorXd Tc;  // set-point numerator (one coefficient shorter for the C types)
    Eigen::VectorXd Sc;  // measurement numerator
};

using PidPolynomials = std::variant<OneDofPid, TwoDofPid>;

// The two variants of the table in use.  The closed-loop response, the filtered-PV and the
// known-model responses take the "Fox Int" time constant Ti*Td/(10*(Ti + Td)); the
// feed-forward, cascade and multivariable responses weight Td by 0.33 inside it and name
// an unknown type differently.
inline constexpr double kFoxIntTdFactor = 1.0;
inline constexpr const char* kUnknownPidType = "PID type unknown";
inline constexpr double kFoxIntTdFactorFfwd = 0.33;
inline constexpr const char* kUnknownPidTypeFfwd = "Unknown PID type";

// How the "Fox Int" time constant divides by Ti + f*Td = 0: as the host divides plain
// numbers (ZeroDivisionError), or as it divides the NumPy scalars that indexing a settings
// array gives (inf or NaN, with NumPy's RuntimeWarning).
enum class SettingsDivision { HostFloat, NumpyScalar };

// The controller rows of `Type` (exact text match, case and blanks included).  Throws
// ValueError(unknown_type_text) for any other text, and ZeroDivisionError when the
// "Fox Int" time constant divides by Ti + f*Td = 0 as plain numbers.  `SPLLAG` (set-point
// lead-to-lag ratio) is read by the two Foxboro types only.
PidPolynomials pid_polynomials(double K, double Ti, double Td, std::string_view Type,
                               double SPLLAG, double fox_int_td_factor = kFoxIntTdFactor,
                               const char* unknown_type_text = kUnknownPidType,
                               SettingsDivision division = SettingsDivision::HostFloat);

// The two-degree-of-freedom rows for callers that know only the eight types with a
// separate set-point numerator: "Nonint A" and "Int A" count as unknown there.
TwoDofPid pid_polynomials_2dof(double K, double Ti, double Td, std::string_view Type,
                               double SPLLAG, double fox_int_td_factor,
                               const char* unknown_type_text);

// True for the two types whose rows read SPLLAG ("Fox Nonint", "Fox Int").
bool pid_type_uses_spllag(std::string_view Type);

}  // namespace velmorapid::loops
