// velmorapid.nested_eval: the cascade of an inner PID loop and the outer process, reduced to a
// continuous-time model with dead time.  Each argument is read at the step that first uses it, so an
// unstable cascade returns without reading CV_INT1 or the records.  reduce_ct is looked up in the
// module at each call: while it holds our own function the reduction runs through the host entry of
// tools.reduce_ct (which looks up its own collaborators in turn); otherwise what the name holds is
// called with (A, B, C, D, ORDS, Delayd1, CV_INT1, Ts1) and its fourteen results are read as the
// routine reads them: the single number of each coefficient and of the order, the single row of each
// tuning table, and the dead time and the two step responses handed on as they came (the step
// response divided by Ts1, by the host's division, for an integrating outer loop).
#include <array>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "ident/ident_calls.hpp"
#include "loop_args.hpp"
#include "loops/nested_eval.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pycollab.hpp"
#include "pynumber.hpp"
#include "vqcommon/vqcommon_args.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;
using Eigen::Index;
using Eigen::VectorXd;

namespace {

constexpr const char* kFn = "nested_eval";
constexpr const char* kModule = "velmorapid.nested_eval";

enum {
    kAc1, kBc1, kCV_INT1, kDelayc1, kBND1, kTs1, kAc2, kBc2, kDelayc2, kPID2, kType2, kW, kSPLLAG2, kMVdata1,
    kSPdata2
};

// CV_INT1 as the reduction receives it: a new 1 x 1 array of the caller's single flag, its type kept.
py::array flag_array(py::handle CV_INT1) {
    const py::array a = real_array(CV_INT1, std::string(kFn) + ": CV_INT1");
    if (a.size() != 1)
        throw ValueError(std::string(kFn) + ": CV_INT1 must hold one flag (a 1 x 1 array), got " +
                         std::to_string(a.size()) + " values");
    return np_array(CV_INT1).attr("reshape")(1, 1);
}

double result_number(py::handle x, const char* what) { return vqargs::number(x, kFn, what); }

class HostCascade final : public loops::CascadeServices {
public:
    explicit HostCascade(const Args& a) : a_(a) {}

    double Delayc1() override { return host_float(a_[kDelayc1]); }
    double Ts1() override { return host_float(a_[kTs1]); }
    double Delayc2() override { return host_float(a_[kDelayc2]); }
    VectorXd Bc2() override { return row(kBc2, "Bc2"); }
    VectorXd Ac2() override { return row(kAc2, "Ac2"); }
    std::array<double, 3> PID2() override {
        const loopargs::PidSettings p = loopargs::unpack_pid(a_[kPID2]);
        return {p.K, p.Ti, p.Td};
    }
    std::string Type2() override { return loopargs::type_text(a_[kType2]); }
    double SPLLAG2() override { return host_float(a_[kSPLLAG2]); }
    VectorXd Bc1() override { return row(kBc1, "Bc1"); }
    VectorXd Ac1() override { return row(kAc1, "Ac1"); }
    VectorXd w() override { return row(kW, "w"); }
    VectorXd BND1() override { return row(kBND1, "BND1"); }
    VectorXd SPdata2() override { return row(kSPdata2, "SPdata2"); }
    VectorXd MVdata1() override { return row(kMVdata1, "MVdata1"); }
    bool integrating() override { return host_equals(CV_INT1_, 1); }

    loops::CascadeReduction reduce_ct(const vqcommon::StateSpace& ss, Index ORDS, Index Delayd1) override {
        // The name first, as the host looks it up before it evaluates the arguments.
        const Found f = look_up({kModule, "reduce_ct", "reduce_ct"});
        CV_INT1_ = flag_array(a_[kCV_INT1]);
        const py::tuple m = vqargs::to_host(ss);
        const py::int_ ords(ORDS), delay(Delayd1);
        if (f.ours) {
            const calls::ReduceCtCall c = calls::reduce_ct(m[0], m[1], m[2], m[3], ords, delay, CV_INT1_, a_[kTs1]);
            const ident::ReduceCtResult& r = c.r;
            Delaycas = c.Delayc;
            STPcas = to_numpy(r.STP);
            STPcas_1 = to_numpy(r.STP1);
            return {r.Ac1(0, 0), r.Ac2(0, 0), r.Bc1(0, 0), r.Bc2(0, 0), r.ORDER(0, 0),
                    r.DENc_tn.row(0).transpose(), r.NUMc_tn.row(0).transpose(), r.Ac1_1(0, 0), r.Bc1_1(0, 0)};
        }
        const std::vector<py::object> t = unpack(f.fn(m[0], m[1], m[2], m[3], ords, delay, CV_INT1_, a_[kTs1]), 14);
        Delaycas = t[6];
        STPcas = t[10];
        STPcas_1 = t[13];
        loops::CascadeReduction red;
        red.Ac1 = result_number(t[0], "Ac1 of reduce_ct");
        red.Ac2 = result_number(t[1], "Ac2 of reduce_ct");
        red.Bc1 = result_number(t[3], "Bc1 of reduce_ct");
        red.Bc2 = result_number(t[4], "Bc2 of reduce_ct");
        red.ORDER = result_number(t[7], "ORDER of reduce_ct");
        red.DENc_tn = vqargs::coef_row(t[8], kFn, "DENc_tn of reduce_ct");
        red.NUMc_tn = vqargs::coef_row(t[9], kFn, "NUMc_tn of reduce_ct");
        red.Ac1_1 = result_number(t[11], "Ac1_1 of reduce_ct");
        red.Bc1_1 = result_number(t[12], "Bc1_1 of reduce_ct");
        return red;
    }

    // What the reduction gave that the routine returns without looking inside.
    py::object Delaycas, STPcas, STPcas_1;

private:
    VectorXd row(int i, const char* name) const { return loopargs::row(a_[i], kFn, name); }

    const Args& a_;
    py::object CV_INT1_;
};

py::object nested_eval_entry(const Args& a) {
    HostCascade s(a);
    const loops::CascadeResult r = loops::nested_eval(s);
    if (!r.stable) {
        const py::list empty[] = {py::list(), py::list(), py::list(), py::list(), py::list(), py::list(),
                                  py::list(), py::list(), py::list(), py::list(), py::list()};
        return py::make_tuple(empty[0], empty[1], empty[2], empty[3], to_numpy_1d(r.FRQcas), to_numpy_1d(r.BNDcas),
                              empty[4], empty[5], empty[6], empty[7], empty[8], empty[9], empty[10],
                              py::str(r.Message));
    }
    const py::object STPcas = r.integrating ? (HostNumber(s.STPcas) / HostNumber(a[kTs1])).object() : s.STPcas;
    return py::make_tuple(to_numpy_1d(r.Acas), to_numpy_1d(r.Bcas), s.Delaycas, STPcas, to_numpy_1d(r.FRQcas),
                          to_numpy_1d(r.BNDcas), to_numpy_1d(r.Acas_tn), to_numpy_1d(r.Bcas_tn),
                          to_numpy_1d(r.Acas_1), to_numpy_1d(r.Bcas_1), s.STPcas_1, to_numpy_1d(r.FRQcas_1),
                          to_numpy_1d(r.BNDcas_1), py::str(r.Message));
}

}  // namespace

VELMORAPID_MODULE(nested_eval, "velmorapid.nested_eval", m) {
    static const Signature sig{kFn,
                               {"Ac1", "Bc1", "CV_INT1", "Delayc1", "BND1", "Ts1", "Ac2", "Bc2", "Delayc2", "PID2",
                                "Type2", "w", "SPLLAG2", "MVdata1", "SPdata2"},
                               15};
    def_function(
        m, sig,
        "Acas, Bcas, Delaycas, STPcas, FRQcas, BNDcas, Acas_tn, Bcas_tn, Acas_1, Bcas_1, STPcas_1, FRQcas_1,\n"
        "BNDcas_1, Message = nested_eval(Ac1, Bc1, CV_INT1, Delayc1, BND1, Ts1, Ac2, Bc2, Delayc2, PID2, Type2,\n"
        "                                w, SPLLAG2, MVdata1, SPdata2)\n\n"
        "A cascade as its outer controller sees it: the inner PID loop (PID2 = [K, Ti, Td] of type Type2,\n"
        "SPLLAG2 for the Foxboro types) closed on the inner process Bc2/Ac2 with its dead time Delayc2, in\n"
        "series with the outer process Bc1/Ac1 (rows in descending powers of s), all held and sampled at\n"
        "Ts1; dead times become floor(Delay / Ts1) samples.\n"
        "FRQcas: the cascade's magnitude on w (rad/sample); BNDcas: BND1 (one value per point of w, or one\n"
        "for all) times the inner closed loop's magnitude.  A pole of the cascade beyond 1 + 1e-8 in\n"
        "magnitude returns FRQcas and BNDcas with eleven empty lists and \"Secondary (inner) loop unstable\".\n"
        "Otherwise the cascade is reduced by reduce_ct (looked up in this module at each call) with the\n"
        "outer dead time Delayd1 and the flag CV_INT1 (1 for an integrating outer loop), and returned as\n"
        "Bcas/Acas with the dead time Delaycas and the 3000-sample step response STPcas, the tuning model\n"
        "Bcas_tn/Acas_tn, and the first-order model Bcas_1/Acas_1 with its step response, magnitude and\n"
        "bound, with \"ok\".  Bcas and Bcas_tn are scaled by K12 = std(SPdata2) / std(MVdata1) (sample\n"
        "standard deviations, which must be finite and non-zero); for CV_INT1 == 1 Bcas, Bcas_tn, STPcas,\n"
        "FRQcas and BNDcas are divided by Ts1.",
        &nested_eval_entry);
}
