// velmorapid.tools.reduce_ct: the set-up in the routine's order (new arrays of A, B, C and D; deep copies of
// ORDS, Delay and CV_INT; int(Tident); a 1-D D and then C made one row; D's shape unpacked), the two
// reductions through the module's reduce_siso, `Delay += ExtrD2` and `(Delay - ones) * Tident` by the host
// on the copy, then the pair loop, whose d2cm2 is the module's too.  While a name holds our own function
// the C++ runs directly; a replacement is called with the objects the routine passes and its results are
// read as the routine reads them (items 2 to 4 and 1 to 6 of the reductions, entries 1 and 2 of d2cm2's).
#include <optional>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "ident/reduce_ct.hpp"
#include "ident_calls.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pycollab.hpp"
#include "pynumber.hpp"
#include "reduction_args.hpp"
#include "vqcommon/vqcommon_args.hpp"

namespace py = pybind11;
using namespace pybind11::literals;
using namespace velmorapid;
using namespace velmorapid::bind;
using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

constexpr const char* kModule = "velmorapid.tools.reduce_ct";

enum { kA, kB, kC, kD, kORDS, kDelay, kCV_INT, kTident };

// A table of a replaced reduce_siso, read as `T[i, j]` reads it: real numbers in two dimensions.
MatrixXd table(py::handle obj, const char* what) {
    py::array a = real_array(obj, std::string("reduce_ct: ") + what + " from reduce_siso");
    if (a.ndim() != 2)
        throw IndexError("too many indices for array: array is " + std::to_string(a.ndim()) +
                         "-dimensional, but 2 were indexed");
    return to_eigen(a, what);
}

// The two reductions as the routine keeps them, and the extra dead times as a host array for the update.
struct Reductions {
    ident::PairReductions p;
    py::object ExtrD2;
};

Reductions reductions(py::handle A, py::handle B, py::handle C, py::handle D, py::handle ORDS) {
    Reductions out;
    for (long Order : {1L, 2L}) {
        const Found f = look_up({kModule, "reduce_siso", "reduce_siso"});
        if (f.ours) {
            const ident::ReduceSisoResult r = calls::reduce_siso(A, B, C, D, ORDS, py::int_(Order));
            if (Order == 1) {
                out.p.ERR1 = r.ERR, out.p.Num1 = r.Num1, out.p.Den1 = r.Den1;
            } else {
                out.ExtrD2 = to_numpy(r.ExtrDl);
                out.p.ExtrD2 = r.ExtrDl;
                out.p.ERR2 = r.ERR, out.p.Num2_1 = r.Num1, out.p.Den2_1 = r.Den1;
                out.p.Num2_2 = r.Num2, out.p.Den2_2 = r.Den2;
            }
            continue;
        }
        const py::object res = f.fn(A, B, C, D, ORDS, py::int_(Order));
        if (Order == 1) {
            const std::vector<py::object> t = unpack_at_least(res, 4);
            out.p.ERR1 = table(t[1], "ERR1"), out.p.Num1 = table(t[2], "Num1"), out.p.Den1 = table(t[3], "Den1");
        } else {
            const std::vector<py::object> t = unpack_at_least(res, 6);
            out.ExtrD2 = t[0];
            out.p.ERR2 = table(t[1], "ERR2"), out.p.Num2_1 = table(t[2], "Num2_1");
            out.p.Den2_1 = table(t[3], "Den2_1"), out.p.Num2_2 = table(t[4], "Num2_2");
            out.p.Den2_2 = table(t[5], "Den2_2");
        }
    }
    return out;
}

// What the pair loop reads: the module's d2cm2 at the whole sample time, the flags and the dead times of
// the routine's own copies.
class HostServices final : public ident::ReduceCtServices {
public:
    HostServices(py::object Delay, py::object CV_INT, py::object Tident)
        : Delay_(std::move(Delay)), CV_INT_(std::move(CV_INT)), Tident_(std::move(Tident)) {}

    vqcommon::ContinuousTF d2cm2(const VectorXd& num, const VectorXd& den) override {
        const Found f = look_up({kModule, "d2cm2", "vqcommon_filters"});
        if (f.ours) {
            if (!T_) T_ = vqargs::number(Tident_, "d2cm2", "T");
            return vqcommon::d2cm2(num, den, *T_);
        }
        // [0, b1, ...] and [1, a1, ...]: the host's 0 and 1 before the tables' elements
        py::list n, d;
        n.append(py::int_(0));
        d.append(py::int_(1));
        for (Index k = 1; k < num.size(); ++k) n.append(np_float64(num[k]));
        for (Index k = 1; k < den.size(); ++k) d.append(np_float64(den[k]));
        const std::vector<py::object> nd = unpack(f.fn(n, d, Tident_, "zoh"), 2);
        return {vqargs::coef_row(nd[0], "reduce_ct", "the numerator from d2cm2"),
                vqargs::coef_row(nd[1], "reduce_ct", "the denominator from d2cm2")};
    }

    bool cv_int_equals(Index i, long v) override { return host_equals(CV_INT_[py::int_(i)], v); }

    Index delay(Index i, Index j) override {
        // numpy.zeros(Delay[i, j]): an element that is no integer is refused by its __index__
        const py::object d = Delay_[py::make_tuple(i, j)];
        return static_cast<Index>(host_index(d));
    }

private:
    py::object Delay_, CV_INT_, Tident_;
    std::optional<double> T_;
};

}  // namespace

calls::ReduceCtCall calls::reduce_ct(py::handle A_in, py::handle B_in, py::handle C_in, py::handle D_in,
                                     py::handle ORDS_in, py::handle Delay_in, py::handle CV_INT_in,
                                     py::handle Tident_in) {
    const py::array A = np_array(A_in), B = np_array(B_in);
    py::array C = np_array(C_in), D = np_array(D_in);
    const py::object deepcopy = py::module_::import("copy").attr("deepcopy");
    const py::object ORDS = deepcopy(ORDS_in);
    HostNumber Delay(deepcopy(Delay_in));
    const py::object CV_INT = deepcopy(CV_INT_in);
    const HostNumber Tident = to_int(HostNumber(py::reinterpret_borrow<py::object>(Tident_in)));
    D = reduction::one_row(D);
    C = reduction::one_row(C);
    const std::vector<py::object> shape = unpack(D.attr("shape"), 2);
    const Index ny = host_index(shape[0]), nu = host_index(shape[1]);

    Reductions red = reductions(A, B, C, D, ORDS);
    Delay += HostNumber(red.ExtrD2);
    const py::object int_type = py::module_::import("builtins").attr("int");
    const HostNumber E(py::module_::import("numpy").attr("ones")(py::make_tuple(ny, nu), "dtype"_a = int_type));
    ReduceCtCall out;
    out.Delayc = ((Delay - E) * Tident).object();

    HostServices services(Delay.object(), CV_INT, Tident.object());
    out.r = ident::continuous_models(ny, nu, red.p, services);
    return out;
}

py::tuple calls::reduce_ct_tuple(const ReduceCtCall& c) {
    const ident::ReduceCtResult& r = c.r;
    return py::make_tuple(to_numpy(r.Ac1), to_numpy(r.Ac2), to_numpy(r.Ac3), to_numpy(r.Bc1), to_numpy(r.Bc2),
                          to_numpy(r.Bc3), c.Delayc, to_numpy(r.ORDER), to_numpy(r.DENc_tn), to_numpy(r.NUMc_tn),
                          to_numpy(r.STP), to_numpy(r.Ac1_1), to_numpy(r.Bc1_1), to_numpy(r.STP1));
}

VELMORAPID_MODULE(reduce_ct, "tools.reduce_ct", m) {
    static const Signature sig{"reduce_ct", {"A", "B", "C", "D", "ORDS", "Delay", "CV_INT", "Tident"}, 8};
    def_function(
        m, sig,
        "Ac1, Ac2, Ac3, Bc1, Bc2, Bc3, Delayc, ORDER, DENc_tn, NUMc_tn, STP, Ac1_1, Bc1_1, STP1 =\n"
        "    reduce_ct(A, B, C, D, ORDS, Delay, CV_INT, Tident)\n\n"
        "First- or second-order continuous-time models with dead times of every input-output pair of a\n"
        "stacked state-space model (D ny x nu; a 1-D C or D is one row; ORDS its block orders).\n"
        "Delay: the dead time of every pair in samples (ny x nu integers, or one integer); CV_INT: one flag\n"
        "per output, 1 for an integrating output; Tident: the sample time, cut to its whole part.\n"
        "Each pair is reduced to orders 1 and 2 (reduce_siso); it takes second order when 1.4 times that\n"
        "error is the smaller, its first-order error is not below 0.07 and its output is not integrating.\n"
        "Results, ny x nu unless stated, pair (i, j) for output i and input j:\n"
        "Ac1, Ac2, Bc1, Bc2: Bc1 / (s + Ac1), or (Bc1 s + Bc2) / (s^2 + Ac1 s + Ac2); Ac3, Bc3 zeros;\n"
        "Delayc: (Delay + extra dead time - 1) * Tident; ORDER: 1 or 2;\n"
        "DENc_tn, NUMc_tn: ny x 3, row i the model of pair (i, i) for tuning, [1, a, 0] / [c, b, 0] or\n"
        "[1, a1, a2] / [c, b1, b2];\n"
        "STP: 3000 x ny*nu step responses of the chosen discrete models with their dead times, column\n"
        "i*nu + j; Ac1_1, Bc1_1, STP1: the first-order model Bc1_1 / (s + Ac1_1) of every pair and its\n"
        "step responses.  reduce_siso and d2cm2 are looked up in this module at each call.",
        [](const Args& a) -> py::object {
            return calls::reduce_ct_tuple(calls::reduce_ct(a[kA], a[kB], a[kC], a[kD], a[kORDS], a[kDelay],
                                                           a[kCV_INT], a[kTident]));
        });
}
