// velmorapid.tools.treat_miso
#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "ident/pretreat.hpp"
#include "module.hpp"
#include "pretreat_args.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "segment_args.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

const char* const doc =
    "Pretreat the inputs and one output of a multi-input sub-process.\n"
    "\n"
    "Returns (Un, MeanUk, STDuk, yn, MeanYk, STDyk): means over the first tenth of the\n"
    "selected samples SlSampk (1-based), standard deviations over all of them, the whole\n"
    "records centred, scaled and high-pass filtered (hipass, cut-off 0.003).  CV_INTk must\n"
    "be 0 or 1 and changes nothing else.\n";

}  // namespace

VELMORAPID_MODULE(treat_miso, "velmorapid.tools.treat_miso", m) {
    static const Signature sig{"treat_miso", {"U", "yk", "SlSampk", "CV_INTk"}, 4};
    def_function(m, sig, doc, [](const Args& a) -> py::object {
        // The flag is tested before the arrays are touched, so a bad CV_INTk is reported ahead of
        // a fault in U, yk or SlSampk.
        if (host_not_equals(a[3], 0) && host_not_equals(a[3], 1))
            throw ValueError("CV_INTk must be either 0 or 1");
        py::array U = np_asarray(a[0]);
        py::array yk = np_asarray(a[1]);
        // SlSampk - 1 and its use as an index: booleans minus 1 are integers; an index array of another
        // kind is refused before the indices are counted.
        py::array S = segments::index_array(a[2]);
        // select makes the same test, but only after S has been converted to int64; testing here
        // puts the error for a 1-D U ahead of that conversion.
        if (U.ndim() < 2) throw IndexError(pretreat::too_many_indices(U.ndim(), 2));
        // A 1-D S with a 2-D U gives 1 + 2 - 1 = 2 dimensions and passes; a 2-D S gives 3 and
        // raises ValueError.
        const ident::VectorXi64 s = pretreat::select(U, yk, S);
        const Eigen::MatrixXd Ue = to_eigen(np_asarray(U, "float64"), "U");
        const Eigen::MatrixXd ye = pretreat::signal_matrix(yk);
        // yk keeps the shape it arrived with, so a 1-D yk gives a 1-D yn.
        return pretreat::result(ident::treat_miso(Ue, ye, s), yk);
    });
}
