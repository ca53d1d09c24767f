// velmorapid.tools.plantmodel
#include <pybind11/pybind11.h>

#include "module.hpp"
#include "plantmodel_host.hpp"
#include "pyargs.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

const char* const kDoc = R"(
    Identify a noise-free multivariable process model from plant data.

    For each controlled variable: its usable segments, the pretreated data, three ARX models of
    orders 12, 16 and 22, the one whose simulation error has the smallest final-prediction-error
    criterion, its frequency response with error bounds and grades on the 175-point grid, and its
    best low-order Box-Jenkins reduction as a state-space block.  The blocks are joined and given
    in engineering units of deviations from the means.

    Parameters:
        u: manipulated variables, one row per sample, one column per variable (at most 6)
        y: controlled variables, one row per sample, one column per variable (at most 5; N x 1 for one)
        Delay: dead times in samples, ny x nu; Delay[k, j] from input j to output k
        Slice: per controlled variable the excluded sample ranges [first, last] (1-based), ended by [-1, -1]
        CV_INT: per controlled variable 1 for an integrating process, 0 otherwise

    Returns:
        A, B, C, D: the joined state-space model (dead times not included)
        ORDS: the state dimension of each controlled variable's block
        Grade: ny x nu grades "A" (best) to "D", or "?"
        Gh, BND: response magnitudes and their upper error bounds on w, column k*nu + j
        w: the frequency grid in rad/sample (100 linear points, then 75 logarithmic ones)
        MeanU, STDu, MeanY, STDy: the means and standard deviations of the pretreatment
    )";

}  // namespace

VELMORAPID_MODULE(plantmodel, "velmorapid.tools.plantmodel", m) {
    static const Signature sig{"plantmodel", {"u", "y", "Delay", "Slice", "CV_INT"}, 5};
    def_function(m, sig, kDoc, [](const Args& a) -> py::object {
        return plantmodel::to_host(plantmodel::run(a[0], a[1], a[2], a[3], a[4]));
    });
}
