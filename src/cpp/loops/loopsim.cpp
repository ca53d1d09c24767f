// Closed-loop PID responses.  The process and the loop rows are discretised with a
// zero-order hold (vqcommon::c2dm2); their dead time is carried as runs of zeros that the
// products and filters of SparseRow never touch, so a long dead time costs nothing.
#include "loops/loopsim.hpp"

#include "errors.hpp"
#include "loops/pid_polynomials.hpp"
#include "loops/sparse_row.hpp"
#include "numeric/npstats.hpp"
#include "numeric/rounding.hpp"
#include "vqcommon/freqresp.hpp"
#include "vqcommon/polynomials.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace velmorapid::loops {
namespace {

using Eigen::Index;
using Eigen::VectorXd;

// The discrete open loop (controller times process, one piece in s) with its dead time.
struct OpenLoop {
    SparseRow Bd_pc, Ad_pc;
};

OpenLoop open_loop(const VectorXd& Bc_pc, const VectorXd& Ac_pc, double Ts, Index Delays) {
    const vqcommon::DiscreteTF d = vqcommon::c2dm2(Bc_pc, Ac_pc, Ts);
    return {SparseRow::delayed(d.b, Delays), SparseRow::padded(d.a, Delays)};
}

// A response counts as unstable when it grows beyond 1000 in magnitude or is not finite.
bool unstable(const VectorXd& y) {
    const double* v = y.data();
    for (Index i = 0; i < y.size(); ++i)
        if (!(std::abs(v[i]) <= 1000)) return true;
    return false;
}

bool finite(const VectorXd& y) { return y.allFinite(); }

// BND times |num/den| on w, divided by w for an integrating process, with NumPy's
// floating-point warnings.  BND holds one value per point of w or one for all.
VectorXd robustness(const SparseRow& num, const SparseRow& den, const LoopInputs& in, bool integrating) {
    const VectorXd w = in.w();
    const VectorXd FR = vqcommon::d_bode2(num.dense(), den.dense(), w).mag;
    const VectorXd BND = in.BND();
    if (BND.size() != FR.size() && BND.size() != 1)
        throw ValueError("BND must hold one value per point of w (" + std::to_string(FR.size()) +
                         "), not " + std::to_string(BND.size()));
    VectorXd R(FR.size());
    numeric::FpFlags flags;
    for (Index i = 0; i < R.size(); ++i) {
        const double b = BND[BND.size() == 1 ? 0 : i];
        R[i] = b * FR[i];
        flags.arith(b, FR[i], R[i]);
    }
    flags.warn("multiply");
    if (integrating) {
        for (Index i = 0; i < R.size(); ++i) {
            const double q = R[i] / w[i];
            flags.division(R[i], w[i], q);
            R[i] = q;
        }
        flags.warn("divide");
    }
    return R;
}

struct Process {
    VectorXd Apc, Bpc;     // in s, with the integrator
    SparseRow Bpd, Apd;    // discrete, with the dead time
    Index Delays = 0;
};

// One degree of freedom ("Nonint A", "Int A"): the controller acts on the control error and
// the open loop C(s) P(s) is discretised as one piece.
LoopResponses one_dof(const Process& p, const OneDofPid& c, double Ts, const LoopInputs& in,
                      bool integrating) {
    constexpr Index N = kLoopsimSamples;
    LoopResponses r;
    const vqcommon::DiscreteTF cd = vqcommon::c2dm2(c.Bcpid, c.Acpid, Ts);
    const SparseRow Bdpid(cd.b), Adpid(cd.a);
    const OpenLoop L =
        open_loop(vqcommon::convolve(c.Bcpid, p.Bpc), vqcommon::convolve(c.Acpid, p.Apc), Ts, p.Delays);
    const SparseRow Acl = L.Ad_pc + L.Bd_pc;  // also the As and Asp of the load responses

    // Ysp and Uld in one pass, then Yld and Usp (the controller driven by Uld) in another;
    // those after the set-point test are kept only when it passes.
    std::vector<VectorXd> y = lfilter({{L.Bd_pc, Acl}, {L.Ad_pc, Acl}}, N);
    r.Ysp = std::move(y[0]);
    if (unstable(*r.Ysp)) {
        r.Message = kUnstableMessage;
        return r;
    }
    r.Uld = std::move(y[1]);
    const SparseRow Bsp = convolve(p.Bpd, Adpid);
    y = lfilter({{Bsp, Acl}, {Bdpid, Adpid, &*r.Uld}}, N);
    r.Yld = std::move(y[0]);
    r.Usp = std::move(y[1]);
    if (unstable(*r.Yld) || !finite(*r.Usp) || !finite(*r.Uld)) {
        r.Message = kUnstableMessage;
        return r;
    }
    const SparseRow Ar2u = convolve(Acl, Adpid), Br2u = convolve(L.Ad_pc, Bdpid);
    r.Robust = robustness(Br2u, Ar2u, in, integrating);
    return r;
}

// Two degrees of freedom: the feedback path (Sc/Rc) P(s) in one piece gives the sensitivity;
// Tc/Rc and Sc/Rc discretised apart and closed around the discrete process give the
// process value.
LoopResponses two_dof(const Process& p, const TwoDofPid& c, double Ts, const LoopInputs& in,
                      bool integrating) {
    constexpr Index N = kLoopsimSamples;
    LoopResponses r;
    const OpenLoop L =
        open_loop(vqcommon::convolve(c.Sc, p.Bpc), vqcommon::convolve(c.Rc, p.Apc), Ts, p.Delays);
    const SparseRow As = L.Ad_pc + L.Bd_pc;
    const SparseRow& Bs = L.Ad_pc;

    const SparseRow Tcd(vqcommon::c2dm2(c.Tc, c.Rc, Ts).b);
    const vqcommon::DiscreteTF sr = vqcommon::c2dm2(c.Sc, c.Rc, Ts);  // the same rows serve Robust
    const SparseRow Scd(sr.b), Rcd(sr.a);
    const SparseRow Acl = convolve(Rcd, p.Apd) + convolve(Scd, p.Bpd);  // also Ald
    const SparseRow Bcl = convolve(Tcd, p.Bpd), Bld = convolve(Rcd, p.Bpd);
    const SparseRow Ar2u = convolve(As, Rcd), Br2u = convolve(Bs, Tcd);
    // The four responses in one pass; those after the set-point test are kept only when
    // it passes.
    std::vector<VectorXd> y = lfilter({{Bs, As}, {Bcl, Acl}, {Br2u, Ar2u}, {Bld, Acl}}, N);
    r.Uld = std::move(y[0]);
    r.Ysp = std::move(y[1]);
    if (unstable(*r.Ysp)) {
        r.Message = kUnstableMessage;
        return r;
    }
    r.Usp = std::move(y[2]);
    r.Yld = std::move(y[3]);
    if (unstable(*r.Yld) || !finite(*r.Usp) || !finite(*r.Uld)) {
        r.Message = kUnstableMessage;
        return r;
    }
    r.Robust = robustness(convolve(Bs, Scd), Ar2u, in, integrating);
    return r;
}

}  // namespace

const char* pid_settings_fault(double K, double Ti, double Td) {
    if (K == 0) return "K is 0";
    if (Ti < 0) return "Ti is negative";
    if (Td < 0) return "Td is negative";
    return nullptr;
}

Index dead_time_samples(double Delay, double Ts) {
    if (Ts == 0) throw ZeroDivisionError("float division by zero");
    const double q = Delay / Ts;
    // A quotient a few ulps short of a whole number is that number: the division of two
    // decimal fractions (0.3 / 0.1 = 2.9999999999999996) must not lose a sample.
    const double whole = std::round(q);
    const double n = std::abs(q - whole) <= 4 * std::numeric_limits<double>::epsilon() * std::abs(whole)
                         ? whole
                         : std::floor(q);
    const std::int64_t d = numeric::to_int64(n);
    if (d < 0) throw ValueError("negative dimensions are not allowed");
    return static_cast<Index>(d);
}

LoopResponses loopsim(const LoopProcess& process, double K, double Ti, double Td, std::string_view Type,
                      double Ts, const LoopInputs& in) {
    Process p;
    if (process.integrating) {  // the model times 1/s: a 0 behind Apc and in front of Bpc
        p.Apc = VectorXd::Zero(process.Apc.size() + 1);
        p.Apc.head(process.Apc.size()) = process.Apc;
        p.Bpc = VectorXd::Zero(process.Bpc.size() + 1);
        p.Bpc.tail(process.Bpc.size()) = process.Bpc;
    } else {
        p.Apc = process.Apc;
        p.Bpc = process.Bpc;
    }
    const vqcommon::DiscreteTF pd = vqcommon::c2dm2(p.Bpc, p.Apc, Ts);
    p.Delays = dead_time_samples(process.Delay, Ts);
    p.Bpd = SparseRow::delayed(pd.b, p.Delays);
    p.Apd = SparseRow::padded(pd.a, p.Delays);

    const double SPLLAG = pid_type_uses_spllag(Type) ? in.SPLLAG() : 0.0;
    const PidPolynomials c = pid_polynomials(K, Ti, Td, Type, SPLLAG);
    if (const auto* one = std::get_if<OneDofPid>(&c)) return one_dof(p, *one, Ts, in, process.integrating);
    return two_dof(p, std::get<TwoDofPid>(c), Ts, in, process.integrating);
}

}  // namespace velmorapid::loops
