// Closed-loop PID responses.  The process and the loop rows are discretised with a
// zero-order hold (vqcommon::c2dm2); their dead time is carried as runs of zeros that the
// products and filters of SparseRow never touch, so a long dead time costs nothing.  A
// PV filter F = 1/(Tauf s + 1) enters the one-degree-of-freedom loop as the filtered open
// loop C P F, discretised in one piece, and the two-degree-of-freedom loop through the
// controller rows (Rc and Tc times Tauf s + 1, Sc one lag later); with Tauf 0 nothing of
// it is formed.
#include "loops/loopsim.hpp"

#include "loops/pid_polynomials.hpp"
#include "loops/sparse_row.hpp"
#include "numeric/npstats.hpp"
#include "vqcommon/freqresp.hpp"
#include "vqcommon/polynomials.hpp"

#include <vector>

namespace velmorapid::loops {
namespace {

using Eigen::Index;
using Eigen::VectorXd;

// BND times |num/den| on w, divided by w for an integrating process, with NumPy's
// floating-point warnings.  Robust holds the product as soon as it is formed.
void robustness(const SparseRow& num, const SparseRow& den, const LoopInputs& in, bool integrating,
                std::optional<VectorXd>& Robust) {
    const VectorXd w = in.w();
    const VectorXd FR = vqcommon::d_bode2(num.dense(), den.dense(), w).mag;
    Robust = bound_times(in.BND(), FR);
    if (!integrating) return;
    VectorXd R = *Robust;
    numeric::FpFlags flags;
    for (Index i = 0; i < R.size(); ++i) {
        const double q = R[i] / w[i];
        flags.division(R[i], w[i], q);
        R[i] = q;
    }
    flags.warn("divide");
    Robust = std::move(R);
}

// One degree of freedom ("Nonint A", "Int A"): the controller acts on the control error and
// the open loop C(s) P(s) is discretised as one piece, and so is C P F with a PV filter,
// whose denominator Afd then delays the process value in the set-point and load responses.
void one_dof(const DiscreteProcess& p, const OneDofPid& c, const std::optional<SparseRow>& Afd,
             const PvFilter& filter, double Ts, const LoopInputs& in, bool integrating, LoopResponses& r) {
    constexpr Index N = kResponseSamples;
    const vqcommon::DiscreteTF cd = vqcommon::c2dm2(c.Bcpid, c.Acpid, Ts);
    const SparseRow Bdpid(cd.b), Adpid(cd.a);
    const VectorXd Bc_pc = vqcommon::convolve(c.Bcpid, p.Bpc), Ac_pc = vqcommon::convolve(c.Acpid, p.Apc);
    const DelayedTF L = delayed_zoh(Bc_pc, Ac_pc, Ts, p.Delays);
    const DelayedTF LF = Afd ? delayed_zoh(vqcommon::convolve(linear_row(0, 1), Bc_pc),
                                           vqcommon::convolve(linear_row(filter.Tauf, 1), Ac_pc), Ts,
                                           p.Delays)
                             : L;
    const SparseRow Acl = LF.a + LF.b;  // also the As and Asp of the load responses
    const SparseRow Bcl = Afd ? convolve(*Afd, L.b) : L.b;

    // Ysp and Uld in one pass, then Yld and Usp (the controller driven by Uld) in another;
    // those after the set-point test are kept only when it passes.
    std::vector<VectorXd> y = lfilter({{Bcl, Acl}, {LF.a, Acl}}, N);
    r.Ysp = std::move(y[0]);
    if (unstable(*r.Ysp, filter.one_dof_set_point_limit)) {
        r.Message = kUnstableMessage;
        return;
    }
    r.Uld = std::move(y[1]);
    const SparseRow Bsp = Afd ? convolve(convolve(*Afd, p.Bpd), Adpid) : convolve(p.Bpd, Adpid);
    y = lfilter({{Bsp, Acl}, {Bdpid, Adpid, &*r.Uld}}, N);
    r.Yld = std::move(y[0]);
    r.Usp = std::move(y[1]);
    if (unstable(*r.Yld) || !r.Usp->allFinite() || !r.Uld->allFinite()) {
        r.Message = kUnstableMessage;
        return;
    }
    const SparseRow Ar2u = convolve(Acl, Adpid), Br2u = convolve(LF.a, Bdpid);
    robustness(Br2u, Ar2u, in, integrating, r.Robust);
}

// The PV filter in the controller rows: the set-point path Tc/Rc keeps its value, and the
// measurement reaches Sc/Rc through 1/(Tauf s + 1).
TwoDofPid filtered(TwoDofPid c, double Tauf) {
    const VectorXd lag = linear_row(Tauf, 1);
    c.Rc = vqcommon::convolve(lag, c.Rc);
    c.Tc = vqcommon::convolve(lag, c.Tc);
    c.Sc = vqcommon::convolve(linear_row(0, 1), c.Sc);
    return c;
}

// Two degrees of freedom: the feedback path (Sc/Rc) P(s) in one piece gives the sensitivity;
// Tc/Rc and Sc/Rc discretised apart and closed around the discrete process give the
// process value.  The set-point path acts on the sensitivity's response, Usp = (Tc/Rc) Uld:
// run as two stages, the controller's integrator of each discretisation stays in its own
// stage and never has to cancel against the other's.
void two_dof(const DiscreteProcess& p, const TwoDofPid& c, double Ts, const LoopInputs& in, bool integrating,
             LoopResponses& r) {
    constexpr Index N = kResponseSamples;
    const DelayedTF L =
        delayed_zoh(vqcommon::convolve(c.Sc, p.Bpc), vqcommon::convolve(c.Rc, p.Apc), Ts, p.Delays);
    const SparseRow As = L.a + L.b;
    const SparseRow& Bs = L.a;

    const SparseRow Tcd(vqcommon::c2dm2(c.Tc, c.Rc, Ts).b);
    const vqcommon::DiscreteTF sr = vqcommon::c2dm2(c.Sc, c.Rc, Ts);  // the same rows serve Robust
    const SparseRow Scd(sr.b), Rcd(sr.a);
    const SparseRow Acl = convolve(Rcd, p.Apd) + convolve(Scd, p.Bpd);  // also Ald
    const SparseRow Bcl = convolve(Tcd, p.Bpd), Bld = convolve(Rcd, p.Bpd);
    // Uld and Ysp in one pass, then Usp (the set-point path driven by Uld) and Yld in
    // another; those after the set-point test are kept only when it passes.
    std::vector<VectorXd> y = lfilter({{Bs, As}, {Bcl, Acl}}, N);
    r.Uld = std::move(y[0]);
    r.Ysp = std::move(y[1]);
    if (unstable(*r.Ysp)) {
        r.Message = kUnstableMessage;
        return;
    }
    y = lfilter({{Tcd, Rcd, &*r.Uld}, {Bld, Acl}}, N);
    r.Usp = std::move(y[0]);
    r.Yld = std::move(y[1]);
    if (unstable(*r.Yld) || !r.Usp->allFinite() || !r.Uld->allFinite()) {
        r.Message = kUnstableMessage;
        return;
    }
    robustness(convolve(Bs, Scd), convolve(As, Rcd), in, integrating, r.Robust);
}

}  // namespace

void loopsim(const LoopProcess& process, double K, double Ti, double Td, std::string_view Type, double Ts,
             const LoopInputs& in, const PvFilter& filter, LoopResponses& r) {
    const DiscreteProcess p = discrete_process(process, Ts);
    std::optional<SparseRow> Afd;  // the filter's denominator; its numerator is not used
    if (filter.Tauf != 0)
        Afd = SparseRow(vqcommon::c2dm2(linear_row(0, 1), linear_row(filter.Tauf, 1), Ts).a);

    const double SPLLAG = pid_type_uses_spllag(Type) ? in.SPLLAG() : 0.0;
    const PidPolynomials c = pid_polynomials(K, Ti, Td, Type, SPLLAG);
    if (const auto* one = std::get_if<OneDofPid>(&c))
        return one_dof(p, *one, Afd, filter, Ts, in, process.integrating, r);
    const auto& two = std::get<TwoDofPid>(c);
    two_dof(p, Afd ? filtered(two, filter.Tauf) : two, Ts, in, process.integrating, r);
}

LoopResponses loopsim(const LoopProcess& process, double K, double Ti, double Td, std::string_view Type,
                      double Ts, const LoopInputs& in) {
    LoopResponses r;
    loopsim(process, K, Ti, Td, Type, Ts, in, PvFilter{}, r);
    return r;
}

}  // namespace velmorapid::loops
