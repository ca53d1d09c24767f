// velmorapid.tools.bj_select
#include <pybind11/pybind11.h>

#include "ident/bj_select.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "reduction_args.hpp"
#include "segment_args.hpp"
#include "vqcommon/vqcommon_args.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

// Binds the Box-Jenkins order selection as a Python function. Each argument the routine uses is
// converted to an Eigen value or a standard vector, the core runs once on those values, and its
// two polynomial results go back as a tuple of NumPy arrays. Nothing is kept between calls except
// the static signature.
const char* const doc = R"(
    Choose the best low-order Box-Jenkins reduction (orders 1 to 10) of a high-order ARX model.

    Parameters:
        Aphk, Bphk: the high-order model (A row, one B row per input)
        Ghk: its frequency response on wln (not used)
        U: pretreated inputs, one column per input
        Y: pretreated output (N x 1 or 1-D)
        Delay: dead time of each input in samples
        SlSampk: 1-based numbers of the selected samples
        BNDk: upper error bound of the high-order response, len(wln) x nu
        wln: frequencies in rad/sample

    Returns:
        Abjopt: A polynomial of the chosen reduced model
        Bbjopt: its B polynomials, one row per input (dead time not included)
    )";

}  // namespace

VELMORAPID_MODULE(bj_select, "velmorapid.tools.bj_select", m) {
    // The names stand in positional order, and the lambda's a[0] to a[8] rely on it. The closing 9
    // equals the number of names, so no argument is optional.
    static const Signature sig{"bj_select", {"Aphk", "Bphk", "Ghk", "U", "Y", "Delay", "SlSampk", "BNDk", "wln"}, 9};
    // The arguments are read in a fixed order that differs from the signature's. When several are
    // bad, the first one read decides which error the caller sees, so reordering these lines
    // changes the error.
    def_function(m, sig, doc, [](const Args& a) -> py::object {
        // Ghk (a[2]) is accepted and never read.
        const VectorXi64 SlSampk = segments::sample_numbers(a[6], "bj_select", "SlSampk");
        const Eigen::VectorXd Y = vqargs::single_signal(a[4], "bj_select", "Y");
        const Eigen::MatrixXd U = reduction::real_matrix(a[3], "bj_select", "U", "samples x inputs");
        const Eigen::MatrixXd BNDk = reduction::real_matrix(a[7], "bj_select", "BNDk", "frequencies x inputs");
        const Eigen::VectorXd Aphk = vqargs::coef_row(a[0], "bj_select", "Aphk");
        const Eigen::MatrixXd Bphk = reduction::real_matrix(a[1], "bj_select", "Bphk", "one row per input");
        const Eigen::VectorXd wln = vqargs::grid(a[8], "bj_select");
        const std::vector<Eigen::Index> d = vqargs::whole_numbers(a[5], "bj_select", "Delay");
        // The reader yields Eigen::Index while the core takes long, hence the element-wise copy of
        // the delays.
        const ident::BjChoice r = ident::bj_select(Aphk, Bphk, U, Y, std::vector<long>(d.begin(), d.end()), SlSampk,
                                                   BNDk, wln);
        return py::make_tuple(to_numpy_1d(r.Abjopt), to_numpy(r.Bbjopt));
    });
}
