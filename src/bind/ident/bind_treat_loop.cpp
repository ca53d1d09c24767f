// velmorapid.tools.treat_loop
#include <pybind11/pybind11.h>

#include "module.hpp"
#include "pretreat_args.hpp"
#include "pyargs.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

const char* const doc =
    "Pretreat the data of one controlled variable for identification.\n"
    "\n"
    "Returns (Un, MeanUk, STDuk, yn, MeanYk, STDyk): the level of an initial window of the\n"
    "selected samples SlSampk (1-based) removed, every signal high-pass filtered over the\n"
    "whole record, the inputs integrated when CV_INTk == 1, then zero mean and unit\n"
    "standard deviation per column, with the means and standard deviations used.\n";

}  // namespace

VELMORAPID_MODULE(treat_loop, "velmorapid.tools.treat_loop", m) {
    static const Signature sig{"treat_loop", {"U", "yk", "SlSampk", "CV_INTk"}, 4};
    def_function(m, sig, doc, [](const Args& a) -> py::object {
        // None for U, yk or SlSampk is refused before any conversion. CV_INTk is only compared
        // with 1, after the sample selection has passed, so another value is not rejected but
        // means not integrating.
        const pretreat::LoopRun run = pretreat::run_treat_loop(a[0], a[1], a[2], a[3]);
        // run.yk is the output after its reshape: a 1-D yk of N values gives an N x 1 yn.
        return pretreat::result(run.r, run.yk);
    });
}
