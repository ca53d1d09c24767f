// velmorapid.tools.treat_loop
#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "ident/pretreat.hpp"
#include "module.hpp"
#include "pretreat_args.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pyrandom.hpp"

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
        if (a[0].is_none() || a[1].is_none() || a[2].is_none()) throw ValueError("Not enough input arguments!");
        py::array U = np_array(a[0]);
        host_assert(U.ndim() == 2, "U must be a matrix");
        py::array yk = np_array(a[1]);
        if (yk.ndim() == 1) yk = yk.attr("reshape")(yk.shape(0), 1);
        py::array S = np_array(a[2], "int64");
        const ident::VectorXi64 s = pretreat::select(U, yk, S);
        host_assert(yk.ndim() == 2 && yk.shape(1) == 1, "The shape of ysh must be (N, 1)");
        const bool integrating = host_equals(a[3], 1);
        const Eigen::MatrixXd Ue = to_eigen(np_asarray(U, "float64"), "U");
        const Eigen::MatrixXd ye = pretreat::signal_matrix(yk);
        NumpyRandom rng;
        return pretreat::result(ident::treat_loop(Ue, ye, s, integrating, rng), yk);
    });
}
