// velmorapid.horizon_step: the simulation sample time of a model, which is the
// identification sample time itself (the very object passed).
#include <pybind11/pybind11.h>

#include "module.hpp"
#include "pyargs.hpp"

namespace py = pybind11;
using namespace velmorapid::bind;

namespace {

const char* const doc =
    "Tsim = horizon_step(Ac,Bc,Tident)\n"
    "\n"
    "Determines a good sampling time Tsim for identification or simulation of the model\n"
    "Bc/Ac.\n"
    "\n"
    "Inputs:\n"
    "    Ac      denominator of the process model\n"
    "    Bc      numerator of the process model\n"
    "    Tident  sampling time of the model or of the identification\n"
    "\n"
    "Output:\n"
    "    Tsim    sampling time for the simulation, not below Tident\n";

}  // namespace

VELMORAPID_MODULE(horizon_step, "velmorapid.horizon_step", m) {
    static const Signature sig{"horizon_step", {"Ac", "Bc", "Tident"}, 3};
    def_function(m, sig, doc, [](const Args& a) -> py::object { return a[2]; });
}
