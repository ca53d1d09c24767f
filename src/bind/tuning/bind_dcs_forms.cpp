// velmorapid.dcs_forms: the class DcsForms.  The vendor methods run the descriptions of
// tuning/dcs_forms.hpp on the caller's objects: values by the host's arithmetic, texts by
// the host's formatting (pynumber.hpp).  adapters lives in the instance __dict__, where the
// collector sees the cycle of an instance and its bound methods; get_controller_type and
// calculate read it at each call.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pybind11/pybind11.h>

#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pynumber.hpp"
#include "tuning/dcs_forms.hpp"
#include "tuning/tuning_host.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;
using tuning::FormValue;
using tuning::VendorForm;

namespace {

// The C++ part of an instance holds nothing: all its state is the instance __dict__.
struct DcsFormsObject {};

// p, i, d, np, ni, nd, oprange, sprange, piOnly, unit: the settings of a vendor method, in
// its order (and of calculate after dcstype).
using Settings = std::array<py::object, 10>;
enum { kP, kI, kD, kNp, kNi, kNd, kOprange, kSprange, kPiOnly, kUnit };

const std::vector<std::string> kSettingNames{"p", "i", "d", "np", "ni", "nd", "oprange", "sprange", "piOnly", "unit"};

std::vector<std::string> params(std::initializer_list<std::string> head) {
    std::vector<std::string> p(head);
    p.insert(p.end(), kSettingNames.begin(), kSettingNames.end());
    return p;
}

const Signature init_sig{"DcsForms.__init__", {"self"}};
const Signature type_sig{"DcsForms.get_controller_type", {"self", "dcstype"}};
const Signature calculate_sig{"DcsForms.calculate", params({"self", "dcstype"})};

// The settings of a bound call, from argument `first` on.
Settings settings_of(const Args& a, std::size_t first) {
    Settings s;
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = a[first + i];
    return s;
}

bool contains(py::handle container, py::handle item) {
    const int r = PySequence_Contains(container.ptr(), item.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

void set_item(py::handle dict, const char* key, py::handle value) {
    if (PyDict_SetItem(dict.ptr(), constant_str(key).ptr(), value.ptr()) < 0) throw py::error_already_set();
}

// The minute rule of the minute-based forms: a unit text whose lower case begins with "s"
// turns the times from seconds into minutes and the unit into "m"; the text then gets its
// leading blank.
py::object minute_rule(py::object unit, HostNumber& I, HostNumber& D) {
    if (host_bool(unit.attr("lower")().attr("startswith")(constant_str("s")))) {
        I = I / tuning::kSecondsPerMinute;
        D = D / tuning::kSecondsPerMinute;
        unit = py::reinterpret_borrow<py::object>(constant_str(tuning::kMinuteUnit));
    }
    return percent_format(constant_str(tuning::kMinuteUnitFormat), unit);
}

// The value text of iv and dv: the value with three decimals, a blank, the unit, the suffix.
py::str time_text(const HostNumber& v, py::handle unit, const char* suffix) {
    return concat({format(v.object(), constant_str(".3f")), constant_str(" "), format(unit), constant_str(suffix)});
}

// One vendor method: the description f run on the settings.
py::dict write_form(const VendorForm& f, const Settings& s) {
    const bool interacting = f.set == tuning::SettingSet::Interacting;
    HostNumber K(s[interacting ? kP : kNp]), I(s[interacting ? kI : kNi]), D(s[interacting ? kD : kNd]);
    const HostNumber sprange(s[kSprange]), oprange(s[kOprange]);
    py::object unit = s[kUnit];
    std::optional<HostNumber> pv, iv, dv;
    const auto value = [&](FormValue v) { return tuning::form_value(v, K, I, D, sprange, oprange); };

    if (f.unit == tuning::UnitRule::TenthSeconds)
        unit = py::reinterpret_borrow<py::object>(constant_str(tuning::kTenthSecondsUnit));
    if (f.values_first) {
        if (f.gain_scaled) K = tuning::scaled_gain(K, sprange, oprange);
        if (f.unit == tuning::UnitRule::Minutes) unit = minute_rule(unit, I, D);
        if (!f.gain_last) pv = value(f.pv);
        iv = value(f.iv);
        dv = value(f.dv);
        if (f.gain_last) pv = value(f.pv);
    }

    py::dict pid;
    set_item(pid, "pname", constant_str(f.pname));
    set_item(pid, "iname", constant_str(f.iname));
    set_item(pid, "dname", constant_str(f.dname));
    if (!pv) pv = value(f.pv);
    set_item(pid, "pv", percent_format(constant_str(f.pv_format), pv->object()));
    if (!iv) iv = value(f.iv);
    set_item(pid, "iv", time_text(*iv, unit, f.i_suffix));
    for (const tuning::ExtraKey& e : f.extras)
        if (e.key) set_item(pid, e.key, constant_str(e.text));
    if (host_bool(s[kPiOnly])) {
        set_item(pid, "dv", percent_format(constant_str(f.pi_format), unit));
    } else {
        if (!dv) dv = value(f.dv);
        set_item(pid, "dv", time_text(*dv, unit, f.d_suffix));
    }
    return pid;
}

// The functions of the class's vendor methods, kept alive so that their identity stays
// theirs: an adapter that is a method bound to one of them is run directly, as calling it
// would run it.
std::array<PyObject*, tuning::kVendorMethods> vendor_functions{};

const VendorForm* own_vendor_form(py::handle entry) {
    if (!PyMethod_Check(entry.ptr())) return nullptr;
    const PyObject* fn = PyMethod_GET_FUNCTION(entry.ptr());
    for (std::size_t m = 0; m < vendor_functions.size(); ++m)
        if (vendor_functions[m] == fn) return &tuning::kVendorForms[m];
    return nullptr;
}

// "<name> = <value>" of two keys of the vendor dictionary, each through format(v, ""), read
// and formatted one after the other as an f-string does.
py::str setting_line(py::handle pid, const char* name, const char* value, const char* end) {
    const py::str n = format(pid[constant_str(name)]);
    const py::str v = format(pid[constant_str(value)]);
    return concat({n, constant_str(" = "), v, constant_str(end)});
}

const char* const class_doc =
    "PID settings in the terms of DCS vendors' PID blocks.\n"
    "\n"
    "adapters maps each of the 33 block display names to the bound vendor method that\n"
    "writes a tuned setting in that block's parameter names, units and scalings.";

const char* const type_doc =
    "The internal PID type that simulates the block dcstype (a str).  ValueError for a\n"
    "name that is not in adapters; None for a name added to adapters afterwards.";

const char* const calculate_doc =
    "The vendor dictionary of block dcstype for the interacting settings p, i, d and the\n"
    "non-interacting settings np, ni, nd: parameter names, value texts, pidstr (the three\n"
    "name = value lines) and latex.  With piOnly true both sets are the non-interacting one\n"
    "and the derivative shows 0.  None when dcstype is not in adapters.";

const char* const vendor_doc =
    "The vendor dictionary of this block: pname, iname, dname and the value texts pv, iv, dv\n"
    "(with the block's extra keys) for the interacting settings p, i, d, the\n"
    "non-interacting settings np, ni, nd, the ranges oprange and sprange, piOnly and unit.";

}  // namespace

namespace velmorapid::bind {

py::object new_dcs_forms() { return py::type::of<DcsFormsObject>()(); }

py::object dcs_controller_type(py::handle self, py::handle dcstype) {
    require_exact_type(dcstype, &PyUnicode_Type, type_sig, 1);
    if (!contains(py::getattr(self, "adapters"), dcstype)) {
        const py::str text = concat({py::str("Controller type '"), dcstype, py::str("' not supported.")});
        PyErr_SetObject(PyExc_ValueError, text.ptr());
        throw py::error_already_set();
    }
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(dcstype.ptr(), &n);
    if (!s) {  // not encodable, so none of the table's names
        PyErr_Clear();
        return py::none();
    }
    const tuning::DcsBlock* b = tuning::find_dcs_block(std::string_view(s, static_cast<std::size_t>(n)));
    return b ? py::object(py::str(b->type)) : py::object(py::none());
}

py::object dcs_calculate(py::handle self, py::handle dcstype, const Settings& settings) {
    if (!contains(py::getattr(self, "adapters"), dcstype)) return py::none();
    Settings s = settings;
    if (host_bool(s[kPiOnly])) {
        s[kP] = s[kNp];
        s[kI] = s[kNi];
        s[kD] = s[kNd];
    }
    const py::object method = py::getattr(self, "adapters")[dcstype];
    py::object pid;
    if (const VendorForm* f = own_vendor_form(method))
        pid = write_form(*f, s);
    else
        pid = method(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9]);

    const py::handle key = constant_str("pidstr");
    pid[key] = setting_line(pid, "pname", "pv", " \n");
    for (const auto& [name, value, end] : {std::array<const char*, 3>{"iname", "iv", " \n"},
                                           std::array<const char*, 3>{"dname", "dv", ""}}) {
        const py::object so_far = pid[key];
        const py::str line = setting_line(pid, name, value, end);
        PyObject* joined = PyNumber_InPlaceAdd(so_far.ptr(), line.ptr());
        if (!joined) throw py::error_already_set();
        pid[key] = py::reinterpret_steal<py::object>(joined);
    }
    if (!contains(pid, constant_str("latex"))) pid[constant_str("latex")] = constant_str("");
    return pid;
}

}  // namespace velmorapid::bind

VELMORAPID_MODULE(dcs_forms, "velmorapid.dcs_forms", m) {
    py::class_<DcsFormsObject> cls(m, "DcsForms", py::dynamic_attr(), class_doc);
    cls.attr("__name__") = "DcsForms";  // the type's own name in the host's texts, as for a class of Python

    def_init(cls, init_sig, [](const Args& a) {
        const py::handle self = a[0];
        py::dict adapters;
        for (const tuning::DcsBlock& b : tuning::kDcsBlockTable)
            adapters[constant_str(b.name)] = py::getattr(self, tuning::vendor_form(b.method).method);
        py::setattr(self, "adapters", adapters);
    });
    def_method(cls, type_sig, type_doc, [](const Args& a) -> py::object { return dcs_controller_type(a[0], a[1]); });
    def_method(cls, calculate_sig, calculate_doc,
               [](const Args& a) -> py::object { return dcs_calculate(a[0], a[1], settings_of(a, 2)); });
    for (std::size_t k = 0; k < tuning::kVendorMethods; ++k) {
        const VendorForm& f = tuning::kVendorForms[k];
        const Signature sig{std::string("DcsForms.") + f.method, params({"self"})};
        def_method(cls, sig, vendor_doc, [&f](const Args& a) -> py::object { return write_form(f, settings_of(a, 1)); });
        vendor_functions[k] = py::getattr(cls, f.method).release().ptr();  // what its bound methods call
    }
}
