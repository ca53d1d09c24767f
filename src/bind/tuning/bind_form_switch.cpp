// velmorapid.form_switch: PID settings between the non-interacting and the interacting
// form, on the caller's numbers.  With a true export_file the call is recorded first,
// before any check of the arguments.
#include <vector>

#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pycollab.hpp"
#include "pynumber.hpp"
#include "pyrecord.hpp"
#include "tuning/form_switch.hpp"
#include "tuning/tuning_host.hpp"

namespace py = pybind11;
using namespace velmorapid;

namespace velmorapid::bind {

// Returns a new list and does not write to PID.
py::list form_switch(py::handle PID, py::handle Type) {
    // The length is asked before unpacking, so that a wrong count gets this message; an object
    // without a length raises Python's TypeError here.
    if (py::len(PID) != 3) throw ValueError("Number of PID parameters is not 3");
    const std::vector<py::object> items = unpack(PID, 3);
    const HostNumber K(items[0]), Ti(items[1]), Td(items[2]);
    // This start value is not returned: each branch below either overwrites r or throws.
    tuning::PidSettings<HostNumber> r{K, Ti, Td};
    // Type is compared by Python equality, so a str must match exactly and "NONINT" ends in the
    // error. By the two forms in the doc text, interacting [1.5, 6, 2] equals non-interacting [2,
    // 8, 1.5]: K = 1.5*(1 + 2/6), Ti = 6 + 2, Td = 6*2/8.
    if (host_equals(Type, py::str("nonint")))
        r = tuning::nonint_to_int(K, Ti, Td);
    else if (host_equals(Type, py::str("int")))
        r = tuning::int_to_nonint(K, Ti, Td);
    else
        throw ValueError("Type unknown");
    py::list out;
    out.append(r.K.object());
    out.append(r.Ti.object());
    out.append(r.Td.object());
    return out;
}

}  // namespace velmorapid::bind

using namespace velmorapid::bind;

namespace {

const char* const doc =
    "PID settings [K, Ti, Td] in the other controller form, as a new list.\n"
    "\n"
    "Type \"nonint\": the settings are non-interacting, K*(1 + 1/(Ti*s) + Td*s); the result is\n"
    "interacting, K*(1 + 1/(Ti*s))*(1 + Td*s), as float64 values (Td above Ti/4 is cut to Ti/4\n"
    "first).  Type \"int\": the other way round, by the arithmetic of the given numbers.\n"
    "export_file true records the call in export/debug first.";

}  // namespace

VELMORAPID_MODULE(form_switch, "velmorapid.form_switch", m) {
    // The 2 counts the required arguments, which leaves export_file optional. Being static, sig
    // can be used in the lambda without a capture.
    static const Signature sig{"form_switch", {"PID", "Type", "export_file"}, 2};
    def_function(m, sig, doc, [](const Args& a) -> py::object {
        // given(2) is asked first, so a[2] is read just when the caller passed it. Recording ahead
        // of the conversion means that a call rejected for its length or Type is recorded too.
        if (a.given(2) && host_bool(a[2])) record_call("velmorapid.form_switch", sig, a, 2);
        return form_switch(a[0], a[1]);
    });
}
