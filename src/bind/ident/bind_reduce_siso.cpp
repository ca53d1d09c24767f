// velmorapid.tools.reduce_siso: the set-up in the routine's order (new arrays of A, B, C and D, a 1-D D and
// then C made one row, a deep copy of ORDS, the host's int(Order) and its check, D's shape unpacked into
// ny and nu); the model is read as get_sub reads it, when the first output is reached, so that its faults
// surface after the perturbation's draws.
#include <pybind11/pybind11.h>

#include "ident/reduce_siso.hpp"
#include "ident_calls.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pycollab.hpp"
#include "pynumber.hpp"
#include "pyrandom.hpp"
#include "reduction_args.hpp"
#include "vqcommon/vqcommon_args.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

enum { kA, kB, kC, kD, kORDS, kOrder };

}  // namespace

ident::ReduceSisoResult calls::reduce_siso(py::handle A_in, py::handle B_in, py::handle C_in, py::handle D_in,
                                           py::handle ORDS_in, py::handle Order_in) {
    const py::array A = np_array(A_in), B = np_array(B_in);
    py::array C = np_array(C_in), D = np_array(D_in);
    D = reduction::one_row(D);
    C = reduction::one_row(C);
    const py::object ORDS = py::module_::import("copy").attr("deepcopy")(ORDS_in);
    // int(Order): an integer beyond 64 bits keeps its side (too high, or below every order)
    const Eigen::Index Order = clamped_int64(Order_in);
    ident::check_order(Order);
    const std::vector<py::object> shape = unpack(D.attr("shape"), 2);
    const Eigen::Index ny = host_index(shape[0]), nu = host_index(shape[1]);

    const auto model = [&] {
        return ident::StackedModel{vqargs::statespace(A, B, C, D, "get_sub"),
                                   vqargs::whole_numbers(ORDS, "get_sub", "ORDS")};
    };
    NumpyRandom rng;
    return ident::reduce_siso(ny, nu, model, Order, rng);
}

VELMORAPID_MODULE(reduce_siso, "velmorapid.tools.reduce_siso", m) {
    static const Signature create_sig{"create_input_signal", {}, 0};
    def_function(m, create_sig,
                 "U = create_input_signal()\n\n"
                 "The fixed fit input of reduce_siso: 90 samples at 0, steps between -1 and +1 (blocks of 200,\n"
                 "310, 580, 310, 580, 310 and 380 samples), 150 samples at 0; a new 1-D array of 2910 values.",
                 [](const Args&) -> py::object { return to_numpy_1d(ident::create_input_signal()); });

    static const Signature sig{"reduce_siso", {"A", "B", "C", "D", "ORDS", "Order"}, 6};
    def_function(
        m, sig,
        "ExtrDl, ERR, Num1, Den1, Num2, Den2, Num3, Den3, Num4, Den4 = reduce_siso(A, B, C, D, ORDS, Order)\n\n"
        "Every input-output pair of a stacked state-space model reduced to a discrete model of order Order.\n"
        "A, B, C, D: the stacked model (D ny x nu; a 1-D C or D is one row); ORDS: its block orders.\n"
        "Order: the reduced order, its whole part at most 4.\n"
        "Results, ny x nu each, pair (i, j) for output i and input j:\n"
        "ExtrDl: dead time in samples (int64), read off the pair's step response;\n"
        "ERR: error variance of the fitted model on a fixed binary signal over the pair's variance there\n"
        "(0 below 0.01 for orders 1 and 2);\n"
        "Numk, Denk: the model q^-ExtrDl (Num1 + Num2 q^-1 + ...) / (1 + Den1 q^-1 + Den2 q^-2 + ...),\n"
        "its static gain that of the pair; entries beyond Order are 0.\n"
        "Draws 2910 normal numbers from NumPy's global generator, then reseeds it with 1235 for every pair.",
        [](const Args& a) -> py::object {
            const ident::ReduceSisoResult r = calls::reduce_siso(a[kA], a[kB], a[kC], a[kD], a[kORDS], a[kOrder]);
            return py::make_tuple(to_numpy(r.ExtrDl), to_numpy(r.ERR), to_numpy(r.Num1), to_numpy(r.Den1),
                                  to_numpy(r.Num2), to_numpy(r.Den2), to_numpy(r.Num3), to_numpy(r.Den3),
                                  to_numpy(r.Num4), to_numpy(r.Den4));
        });
}
