/*
 * Holds the vendor forms as constant tables and looks up a block by its display name. A block row
 * leads through its method to a row of kVendorForms, which vendor_form indexes by the enum's
 * value, so rows and enumerators must be reordered together. Three constexpr builders fill the
 * fields that a family of forms shares. Supcon_Standard is written out in full because none of
 * them sets gain_last or the tenth-second unit; with K = 2, I = 30 and D = 5 its formulas give 1,
 * 150 and 100.
 */
#include "tuning/dcs_forms.hpp"

namespace velmorapid::tuning {

namespace {

using M = VendorMethod;
using S = SettingSet;
using V = FormValue;
using U = UnitRule;

// Raw literals pass the LaTeX backslashes through unchanged. The symbols match the parameter names
// of the form that carries the text, so renaming a parameter means editing its formula too.
constexpr const char* kGuoDianLatex =
    R"($u(s) = \mathrm{PidGain} \cdot \left(1 + \frac{1}{\mathrm{ResetTime} \cdot s} + \mathrm{DGain} \cdot s\right) \cdot \left[\mathrm{SPT}(s) - y(s)\right]$)";
constexpr const char* kMatlabIdealLatex =
    R"($\mathrm{P} \cdot \left[1 + \mathrm{I} \cdot \frac{1}{s} + \frac{\mathrm{D} \cdot \mathrm{N}}{1 + \frac{\mathrm{N}}{s}}\right]$)";
// The range factor undoes the scaling inside the proportional band. With K = 2, an SPRange of 100
// and an MVRange of 50, Band gives 100 / (2·100/50) = 25, and 50/100 · 100/25 returns the gain 2.
constexpr const char* kSupconEcs700Latex =
    R"($u(s) = \frac{\mathrm{MVRange}}{\mathrm{SPRange}} \cdot \frac{100}{\mathrm{PB}} \cdot \left(1 + \frac{1}{\mathrm{TI} \cdot s} + \frac{\mathrm{TD} \cdot s}{1 + \frac{\mathrm{TD}}{\mathrm{KD}} \cdot s} \right) \cdot \left[\mathrm{SPT}(s) - y(s)\right]$)";
constexpr const char* kMatlabParallelEquation = "P + I * (1/s) + D * N / (1 + N * (1/s))";
constexpr const char* kMatlabParallelLatex =
    R"($\mathrm{P} + \mathrm{I} \cdot \frac{1}{s} + \frac{\mathrm{D} \cdot \mathrm{N}}{1 + \mathrm{N} \cdot \frac{1}{s}}$)";

// A null key in the first slot means no extras. Matlab_Parallel fills both slots and so has no
// null key at its end, which means a reader must also stop at the array's size.
constexpr std::array<ExtraKey, 2> kNoExtras{{{nullptr, nullptr}, {nullptr, nullptr}}};

// A form that shows the set's gain and times as they are, in the caller's unit.
constexpr VendorForm plain(const char* method, S set, const char* pname, const char* iname, const char* dname,
                           V iv = V::Integral, std::array<ExtraKey, 2> extras = kNoExtras) {
    // The first false is values_first, which ties each value to its own text. A caller that needs
    // extras has to pass iv as well, even when it is the default Integral, because extras come
    // after it.
    return {method, set, pname, iname, dname, V::Gain, iv, V::Derivative, false, false, false, U::AsGiven,
            "%.3f", "", "", "0 %s", extras};
}

// A form whose values are computed from the set and the ranges before its texts.
constexpr VendorForm scaled(const char* method, const char* pname, const char* iname, const char* dname, V pv, V iv,
                            V dv, S set = S::NonInteracting, std::array<ExtraKey, 2> extras = kNoExtras) {
    // gain_scaled stays false although the ranges matter here: Band applies them itself inside
    // form_value, and scaling the gain beforehand would count them twice.
    return {method, set, pname, iname, dname, pv, iv, dv, true, false, false, U::AsGiven, "%.3f", "", "", "0 %s",
            extras};
}

// A form with times in minutes (the minute rule) and its own suffixes.
constexpr VendorForm minutes(const char* method, S set, const char* pname, const char* iname, const char* dname,
                             V iv, V dv, bool gain_scaled, const char* pv_format, const char* i_suffix,
                             const char* d_suffix, const char* pi_format) {
    // The unit rule has to run before the value formulas, since a reset rate is a reciprocal: I =
    // 120 in seconds becomes 2 minutes and then 1/2 = 0.5, not 1/120. When gain_scaled is set, pv
    // is still V::Gain but shows the gain already multiplied by the range ratio.
    return {method, set,         pname,     iname,    dname,    V::Gain,   iv,       dv,
            true,   false,       gain_scaled, U::Minutes, pv_format, i_suffix, d_suffix, pi_format,
            kNoExtras};
}

}  // namespace

// Blocks that differ only in which terms act on the error share one method and are told apart by
// their type, as Honeywell int A, B and C are. kDcsBlocks must equal the number of rows: a shorter
// list would still compile and leave null names, which the comparison in find_dcs_block cannot
// take.
const std::array<DcsBlock, kDcsBlocks> kDcsBlockTable{{
    {"ABB Bailey classical", M::Bailey_classical, "Int B"},
    {"ABB Bailey non-int", M::Bailey_non_int, "Nonint B"},
    {"DeltaV Series PID on E", M::DeltaV_Series_PID_on_E, "Int A"},
    {"DeltaV Series PI on E, D on PV", M::DeltaV_Series_PID_on_E, "Int B"},
    {"DeltaV Series I on E, PD on PV", M::DeltaV_Series_PID_on_E, "Int C"},
    {"DeltaV Standard PID on E", M::DeltaV_Standard_PID_on_E, "Nonint A"},
    {"DeltaV Standard PI on E, D on PV", M::DeltaV_Standard_PID_on_E, "Nonint B"},
    {"DeltaV Standard I on E, PD on PV", M::DeltaV_Standard_PID_on_E, "Nonint C"},
    {"Honeywell int A", M::Honeywell_int_A, "Int A"},
    {"Honeywell int B", M::Honeywell_int_A, "Int B"},
    {"Honeywell int C", M::Honeywell_int_A, "Int C"},
    {"Honeywell non-int A", M::Honeywell_nonint_A, "Nonint A"},
    {"Honeywell non-int B", M::Honeywell_nonint_A, "Nonint B"},
    {"Honeywell non-int C", M::Honeywell_nonint_A, "Nonint C"},
    {"Yokogawa Centum I-PD", M::Yokogawa_Centum_PID, "Nonint C"},
    {"Yokogawa Centum PID", M::Yokogawa_Centum_PID, "Nonint A"},
    {"Yokogawa Centum PI-D", M::Yokogawa_Centum_PID, "Nonint B"},
    {"Siemens S7-200", M::Siemens_S7_200, "Nonint A"},
    {"Foxboro int", M::Foxboro_int, "Fox Int"},
    {"Foxboro non-int", M::Foxboro_non_int, "Fox Nonint"},
    {"Supcon Standard", M::Supcon_Standard, "Nonint A"},
    {"Supcon FW247", M::Supcon_FW247, "Nonint C"},
    {"Supcon D On PV", M::Supcon_Standard, "Nonint B"},
    {"Supcon ECS-700", M::Supcon_ECS700, "Nonint A"},
    {"GuoDianZhiShen NT-Plus", M::GuoDianZhiShen_NT_PLUS, "Nonint A"},
    {"Interacting A", M::Interacting_A, "Int A"},
    {"Interacting B", M::Interacting_A, "Int B"},
    {"Interacting C", M::Interacting_A, "Int C"},
    {"Non-interacting A", M::Non_interacting_A, "Nonint A"},
    {"Non-interacting B", M::Non_interacting_A, "Nonint B"},
    {"Non-interacting C", M::Non_interacting_A, "Nonint C"},
    {"Matlab Parallel(Discrete)", M::Matlab_Parallel, "Nonint A"},
    {"Matlab Ideal(Discrete)", M::Matlab_Ideal, "Nonint A"},
}};

// In the order of VendorMethod.
const std::array<VendorForm, kVendorMethods> kVendorForms{{
    minutes("Bailey_classical", S::Interacting, "Kp", "Ki", "Kd", V::ResetRate, V::Derivative, false, "%.3f/K",
            " [reset/min]", " [min]", "0 %s [min]"),
    minutes("Bailey_non_int", S::NonInteracting, "Kp", "Ki", "Kd", V::GainOverIntegral, V::GainTimesDerivative,
            false, "%.3f/K", " /K[reset/min]", " /K[min]", "0 %s /K[min]"),
    plain("DeltaV_Series_PID_on_E", S::Interacting, "Gain", "Tr", "Td"),
    plain("DeltaV_Standard_PID_on_E", S::NonInteracting, "Gain", "Tr", "Td"),
    minutes("Honeywell_int_A", S::Interacting, "K", "T1", "T2", V::ResetRate, V::Derivative, true, "%.3f", "", "",
            "0 %s"),
    minutes("Honeywell_nonint_A", S::NonInteracting, "K", "T1", "T2", V::Integral, V::Derivative, true, "%.3f", "",
            "", "0 %s"),
    scaled("Yokogawa_Centum_PID", "PB", "TI", "TD", V::Band, V::Integral, V::Derivative),
    plain("Siemens_S7_200", S::NonInteracting, "Kc", "Ti", "Td"),
    scaled("Foxboro_int", "PBAND", "INT", "DERIV", V::Band, V::Integral, V::Derivative, S::Interacting),
    scaled("Foxboro_non_int", "PBAND", "INT", "DERIV", V::Band, V::Integral, V::Derivative),
    {"Supcon_Standard", S::NonInteracting, "K", "Ti", "Td", V::HalfGain, V::SupconIntegral, V::SupconDerivative,
     true, true, false, U::TenthSeconds, "%.3f", "", "", "0 %s", kNoExtras},
    scaled("Supcon_FW247", "K", "Ti", "Td", V::Gain, V::TenthsIntegral, V::TenthsDerivative),
    scaled("Supcon_ECS700", "PB", "TI", "TD", V::Band, V::Integral, V::Derivative, S::NonInteracting,
           {{{"latex", kSupconEcs700Latex}, {nullptr, nullptr}}}),
    plain("GuoDianZhiShen_NT_PLUS", S::NonInteracting, "PidGain", "ResetTime", "DGain", V::Integral,
          {{{"latex", kGuoDianLatex}, {nullptr, nullptr}}}),
    plain("Interacting_A", S::Interacting, "K", "Ti", "Td"),
    plain("Non_interacting_A", S::NonInteracting, "K", "Ti", "Td"),
    scaled("Matlab_Parallel", "P", "I", "D", V::Gain, V::ParallelIntegral, V::ParallelDerivative, S::NonInteracting,
           {{{"pidequ", kMatlabParallelEquation}, {"latex", kMatlabParallelLatex}}}),
    plain("Matlab_Ideal", S::NonInteracting, "P", "I", "D", V::ResetRate,
          {{{"latex", kMatlabIdealLatex}, {nullptr, nullptr}}}),
}};

const DcsBlock* find_dcs_block(std::string_view name) {
    // The scan returns the address of a table row, which lives as long as the program and is not
    // the caller's to free. A name differing in case or spacing matches no row and yields nullptr.
    for (const DcsBlock& b : kDcsBlockTable)
        if (name == b.name) return &b;
    return nullptr;
}

}  // namespace velmorapid::tuning
