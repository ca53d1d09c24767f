// Known-model loop responses.  The loop is closed as in loopsim: the feedback path times
// the process discretised in one piece gives the sensitivity S, from which the responses
// are formed stage by stage, each stage a filter driven by the one before (the controller
// output by the controller on S times the step, the process value by the discrete process
// on the controller output).  Run as stages, the integrators of the controller and of an
// integrating process never have to cancel against each other inside one denominator.
#include "loops/loopsim_known.hpp"

#include "errors.hpp"
#include "loops/pid_polynomials.hpp"
#include "loops/sparse_row.hpp"
#include "vqcommon/polynomials.hpp"

#include <utility>
#include <vector>

namespace velmorapid::loops {
namespace {

using Eigen::Index;
using Eigen::VectorXd;

// "Nonint A", "Int A": Ysp = C P / (1 + C P) and Uld = S on the step, one recursion over
// their common denominator with the two numerators filtering its output; then the
// controller and the process driven by Uld.
void one_dof(const DiscreteProcess& p, const OneDofPid& c, double Ts, const DelayedTF& model,
             KnownModelResponses& r) {
    constexpr Index N = kResponseSamples;
    const vqcommon::DiscreteTF cd = vqcommon::c2dm2(c.Bcpid, c.Acpid, Ts);
    const SparseRow Bdpid(cd.b), Adpid(cd.a);
    const DelayedTF L =
        delayed_zoh(vqcommon::convolve(c.Bcpid, p.Bpc), vqcommon::convolve(c.Acpid, p.Apc), Ts, p.Delays);
    const SparseRow Acl = L.a + L.b;  // also As
    const SparseRow unit(VectorXd::Ones(1));
    std::vector<VectorXd> y = lfilter({{unit, Acl}, {model.b, model.a}}, N);  // 1/Acl on the step, StepRes
    r.StepRes = std::move(y[1]);
    VectorXd Ysp = fir(L.b, y[0]);
    if (unstable(Ysp)) {  // the routine answers with the message alone
        r.set_point_unstable = true;
        return;
    }
    r.Ysp = std::move(Ysp);
    r.Uld = fir(L.a, y[0]);
    y = lfilter({{Bdpid, Adpid, &*r.Uld}, {p.Bpd, p.Apd, &*r.Uld}}, N);
    r.Usp = std::move(y[0]);
    r.Yld = std::move(y[1]);
}

// The eight other types: Uld = S on the step with S from the feedback path Sc/Rc; Usp is
// the set-point path Tc/Rc on Uld (Tc/Rc times S on the step), and Ysp the process on Usp;
// Yld the process on Uld.  No stability test.
void two_dof(const DiscreteProcess& p, const TwoDofPid& c, double Ts, const DelayedTF& model,
             KnownModelResponses& r) {
    constexpr Index N = kResponseSamples;
    const DelayedTF L =
        delayed_zoh(vqcommon::convolve(c.Sc, p.Bpc), vqcommon::convolve(c.Rc, p.Apc), Ts, p.Delays);
    const SparseRow As = L.a + L.b;
    const vqcommon::DiscreteTF td = vqcommon::c2dm2(c.Tc, c.Rc, Ts);
    const SparseRow Tcd(td.b), Rcd(td.a);
    std::vector<VectorXd> y = lfilter({{L.a, As}, {model.b, model.a}}, N);
    r.Uld = std::move(y[0]);
    r.StepRes = std::move(y[1]);
    y = lfilter({{Tcd, Rcd, &*r.Uld}, {p.Bpd, p.Apd, &*r.Uld}}, N);
    r.Usp = std::move(y[0]);
    r.Yld = std::move(y[1]);
    r.Ysp = lfilter(p.Bpd, p.Apd, *r.Usp);
}

}  // namespace

KnownModelResponses loopsim_known(const LoopProcess& process, double K, double Ti, double Td,
                                  std::string_view Type, double Ts, const VectorXd& w,
                                  const std::function<double()>& SPLLAG) {
    constexpr Index N = kResponseSamples;
    KnownModelResponses r;
    // The model's own responses: the step delayed by the rounded dead time.
    const Index Delayd = rounded_dead_time_samples(process.Delay, Ts);
    if (Delayd > N) throw ValueError("negative dimensions are not allowed");  // N - Delayd ones
    const vqcommon::DiscreteTF m = vqcommon::c2dm2(process.Bpc, process.Apc, Ts);
    r.FreqRes = vqcommon::d_bode2(m.b, m.a, w);
    // StepRes is filtered beside the loop's first responses: the model delayed by Delayd.
    const DelayedTF model{SparseRow::delayed(m.b, Delayd), SparseRow(m.a)};

    const DiscreteProcess p = discrete_process(process, Ts);
    const PidPolynomials c = pid_polynomials(K, Ti, Td, Type, pid_type_uses_spllag(Type) ? SPLLAG() : 0.0);
    if (const auto* one = std::get_if<OneDofPid>(&c))
        one_dof(p, *one, Ts, model, r);
    else
        two_dof(p, std::get<TwoDofPid>(c), Ts, model, r);
    return r;
}

}  // namespace velmorapid::loops
