// DCS vendor PID forms as data: the 33 PID blocks (display name, vendor method, internal PID
// type, in the order of the adapters table) and one description per vendor method of how
// it writes a tuned setting in the block's terms (parameter names, which setting set it
// reads, the value shown for each parameter, the time-unit rule, suffixes, extra keys and
// the PI-only derivative text).  One routine runs a description on the host's objects
// (bind/tuning/bind_dcs_forms.cpp); form_value holds the value formulas once, for every
// number type (double, or a host number whose operators are the host's).
//
// Texts: pv is pv_format applied to the gain value; iv and dv are the value formatted with
// ".3f", one blank, the unit text and the suffix; the PI-only dv is pi_format filled with the
// unit text.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <string_view>

namespace velmorapid::tuning {

// The internal PID types of the blocks, in the order the type of a name is looked up.
inline constexpr std::array<const char*, 8> kDcsTypes = {"Nonint A", "Nonint B", "Nonint C", "Int A",
                                                         "Int B",    "Int C",    "Fox Int",  "Fox Nonint"};

enum class VendorMethod {
    Bailey_classical,
    Bailey_non_int,
    DeltaV_Series_PID_on_E,
    DeltaV_Standard_PID_on_E,
    Honeywell_int_A,
    Honeywell_nonint_A,
    Yokogawa_Centum_PID,
    Siemens_S7_200,
    Foxboro_int,
    Foxboro_non_int,
    Supcon_Standard,
    Supcon_FW247,
    Supcon_ECS700,
    GuoDianZhiShen_NT_PLUS,
    Interacting_A,
    Non_interacting_A,
    Matlab_Parallel,
    Matlab_Ideal,
};
inline constexpr std::size_t kVendorMethods = 18;

struct DcsBlock {
    const char* name;     // display name, matched exactly
    VendorMethod method;  // the vendor method that writes its settings
    const char* type;     // internal PID type that simulates it
};

inline constexpr std::size_t kDcsBlocks = 33;
extern const std::array<DcsBlock, kDcsBlocks> kDcsBlockTable;

// The block of a display name (exact equality), if the table has it.
const DcsBlock* find_dcs_block(std::string_view name);

// The setting set a method shows: p, i, d (interacting) or np, ni, nd (non-interacting).
enum class SettingSet { Interacting, NonInteracting };

// The value of one parameter, from the set's gain K, integral time I and derivative time D
// (I and D after the unit rule) and the set-point and controller-output ranges.
enum class FormValue {
    Gain,               // K
    Integral,           // I
    Derivative,         // D
    Band,               // 100 / (K·sprange/oprange), the proportional band
    ResetRate,          // 1/I
    ParallelIntegral,   // (1/I)/K
    ParallelDerivative, // D·K
    GainOverIntegral,   // K/I
    GainTimesDerivative,// K·D
    TenthsIntegral,     // 10·I
    TenthsDerivative,   // 10·D
    SupconIntegral,     // abs(10·I/K)
    SupconDerivative,   // abs(10·D·K)
    HalfGain,           // K/2
};

// How times and the unit text are shown.
enum class UnitRule {
    AsGiven,       // the caller's unit text, times unchanged
    TenthSeconds,  // the fixed unit text "0.1Sec"; the caller's unit is not read
    Minutes,       // a unit text whose lower case begins with "s": I/60, D/60 and "m"; then " %s"
};

inline constexpr const char* kTenthSecondsUnit = "0.1Sec";
inline constexpr const char* kMinuteUnit = "m";
inline constexpr const char* kMinuteUnitFormat = " %s";
inline constexpr int kSecondsPerMinute = 60;

struct ExtraKey {
    const char* key;
    const char* text;
};

struct VendorForm {
    const char* method;  // the method's name
    SettingSet set;
    const char *pname, *iname, *dname;
    FormValue pv, iv, dv;
    // Values computed before any text (the scaled and minute-based forms, in the order
    // gain_scaled, unit rule, then iv and dv before pv when gain_last, else pv, iv, dv) or
    // each just before its own text (the plain forms, whose dv value is not read for PI).
    bool values_first;
    bool gain_last;
    bool gain_scaled;  // the gain replaced by K·sprange/oprange first (Honeywell)
    UnitRule unit;
    const char* pv_format;  // "%.3f" or "%.3f/K"
    const char* i_suffix;
    const char* d_suffix;
    const char* pi_format;  // the PI-only dv: "0 %s", "0 %s [min]", ...
    std::array<ExtraKey, 2> extras;  // set after iv, before dv; key nullptr ends the list
};

extern const std::array<VendorForm, kVendorMethods> kVendorForms;

inline const VendorForm& vendor_form(VendorMethod m) { return kVendorForms[static_cast<std::size_t>(m)]; }

// K·sprange/oprange, the gain scaled by the ranges (Honeywell).
template <class Num>
Num scaled_gain(const Num& K, const Num& sprange, const Num& oprange) {
    return K * sprange / oprange;
}

// The value formula of v.  Num as for the form conversion (tuning/form_switch.hpp): the
// host's operators on host numbers, double arithmetic on doubles; each operation in the
// order written, left to right.
template <class Num>
Num form_value(FormValue v, const Num& K, const Num& I, const Num& D, const Num& sprange, const Num& oprange) {
    using std::abs;
    switch (v) {
        case FormValue::Gain: return K;
        case FormValue::Integral: return I;
        case FormValue::Derivative: return D;
        case FormValue::Band: return 100 / scaled_gain(K, sprange, oprange);
        case FormValue::ResetRate: return 1 / I;
        case FormValue::ParallelIntegral: return 1 / I / K;
        case FormValue::ParallelDerivative: return D * K;
        case FormValue::GainOverIntegral: return K / I;
        case FormValue::GainTimesDerivative: return K * D;
        case FormValue::TenthsIntegral: return 10 * I;
        case FormValue::TenthsDerivative: return 10 * D;
        case FormValue::SupconIntegral: return abs(10 * I / K);
        case FormValue::SupconDerivative: return abs(10 * D * K);
        case FormValue::HalfGain: return K / 2;
    }
    return K;
}

}  // namespace velmorapid::tuning
