// Cascade evaluation in the order of its steps: the dead times in samples and the inner process with
// its dead time; the inner loop closed for the controller's type, the one-degree-of-freedom loop as
// C2 P2 / (1 + C2 P2) of the open loop discretised in one piece, the two-degree-of-freedom loop as the
// product of the inner process, the loop's sensitivity and the set-point prefilter, no factor cancelled;
// the outer process in series (without its dead time, which only the reduction receives); the
// magnitude and bound on w, evaluated factor by factor, and the realisation of the product rows (both
// with the roots at z = 1 that the two-degree-of-freedom rows share taken out); the stability test on
// the roots of each factor of the denominator as built; then
// the reduced model, its first-order approximation and the tuning rows, scaled and divided.
#include "loops/nested_eval.hpp"

#include "errors.hpp"
#include "loops/closed_loop.hpp"
#include "loops/pid_polynomials.hpp"
#include "loops/sparse_row.hpp"
#include "numeric/npstats.hpp"
#include "vqcommon/freqresp.hpp"
#include "vqcommon/polynomials.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmorapid::loops {
namespace {

using Eigen::Index;
using Eigen::VectorXd;

// The inner closed loop from the inner set point to the inner controlled variable, its dead time
// included: the rows whose products are its numerator and its denominator, and the rows whose
// roots are its poles, every factor as built.
struct InnerLoop {
    SparseRow Acl2, Bcl2;
    std::vector<SparseRow> num, den;
    std::vector<SparseRow> poles;
};

// "Nonint A", "Int A": Acl2 = Ad_pc2 + Bd_pc2 and Bcl2 = Bd_pc2 of the open loop C2 P2.
InnerLoop one_dof(const OneDofPid& c, const VectorXd& Ac2, const VectorXd& Bc2, double Ts1, Index Delayd2) {
    const VectorXd Ac_pc2 = vqcommon::convolve(c.Acpid, Ac2);
    const VectorXd Bc_pc2 = vqcommon::convolve(c.Bcpid, Bc2);
    const DelayedTF L = delayed_zoh(Bc_pc2, Ac_pc2, Ts1, Delayd2);
    SparseRow Acl2 = L.a + L.b;
    return {Acl2, L.b, {L.b}, {Acl2}, {Acl2}};
}

// Integrators of a row in s (descending powers): its trailing zeros, below its leading ones.
Index integrators(const VectorXd& s_row) {
    Index n = 0;
    while (n < s_row.size() && s_row[s_row.size() - 1 - n] == 0) ++n;
    return n == s_row.size() ? 0 : n;
}

// p = (1 - z^-1) q with the row of q one zero longer, so p's length stays: its root at z = 1 turned
// into one at 0.  The quotient's coefficients are the running sums of p's (synthetic division by the
// root 1; the remainder, the sum of all, is 0 to rounding where the root is one by construction).
SparseRow without_root_at_one(const SparseRow& p) {
    const VectorXd c = p.dense();
    Index n = c.size();
    while (n > 1 && c[n - 1] == 0) --n;  // roots at z = 0 stay as they are
    if (n < 2) return p;
    VectorXd q(n - 1);
    double sum = 0;
    for (Index k = 0; k + 1 < n; ++k) q[k] = sum += c[k];
    return SparseRow::padded(q, c.size() - q.size());
}

SparseRow without_roots_at_one(SparseRow p, Index count) {
    for (Index k = 0; k < count; ++k) p = without_root_at_one(p);
    return p;
}

// The eight others: Bcl2/Acl2 = (Bpd2/Apd2) (Bs2/As2) (Tcd2/Rcd2), the sensitivity Bs2/As2 of the open
// loop Sc2 P2 / Rc2 and the prefilter Tc2/Rc2 discretised on its own.  Every factor counts for the
// poles; the products and the magnitude are formed with the roots at z = 1 that numerator and
// denominator share by construction taken out of both (Bs2 = Ad_pc2 holds the controller's integrator,
// which Rcd2 holds too, and the inner process's own, which Apd2 holds too): their ratio is the same,
// but the product rows no longer both vanish at z = 1, where a static gain sum(B) / sum(A) of the
// cascade would be 0/0.
InnerLoop two_dof(const TwoDofPid& c, const DelayedTF& P2, const VectorXd& Ac2, const VectorXd& Bc2, double Ts1,
                  Index Delayd2) {
    const VectorXd Ac_pc2 = vqcommon::convolve(c.Rc, Ac2);
    const VectorXd Bc_pc2 = vqcommon::convolve(c.Sc, Bc2);
    const DelayedTF L = delayed_zoh(Bc_pc2, Ac_pc2, Ts1, Delayd2);
    const SparseRow As2 = L.a + L.b;
    const SparseRow& Bs2 = L.a;
    const vqcommon::DiscreteTF prefilter = vqcommon::c2dm2(c.Tc, c.Rc, Ts1);
    const SparseRow Tcd2(prefilter.b), Rcd2(prefilter.a);
    const Index k2 = integrators(Ac2), kc = integrators(c.Rc);
    const SparseRow Apd2_ = without_roots_at_one(P2.a, k2), Rcd2_ = without_roots_at_one(Rcd2, kc);
    const SparseRow Bs2_ = without_roots_at_one(Bs2, k2 + kc);
    return {convolve(convolve(Apd2_, As2), Rcd2_), convolve(convolve(P2.b, Bs2_), Tcd2), {P2.b, Bs2_, Tcd2},
            {Apd2_, As2, Rcd2_}, {P2.a, As2, Rcd2}};
}

// |num/den| on the grid of a ratio held as products of factors, factor by factor: the zeros of a dead
// time cost nothing, and no product row loses the digits that its factors' common roots near z = 1
// (the integrators) take from it at low frequencies.
VectorXd magnitude(const std::vector<SparseRow>& num, const std::vector<SparseRow>& den, const VectorXd& w) {
    Eigen::ArrayXd m = Eigen::ArrayXd::Ones(w.size());
    for (const SparseRow& f : num) m *= frequency_response(f, w).array().abs();
    for (const SparseRow& f : den) m /= frequency_response(f, w).array().abs();
    return m.matrix();
}

// The host's eigenvalue routine refuses what is not finite.
void require_finite(bool finite) {
    if (!finite) throw LinAlgError("Array must not contain infs or NaNs");
}

// Whether no pole of the cascade lies beyond kCascadePoleLimit.  The poles are the roots of the
// factors of its denominator, the same set as the eigenvalues of the realisation's state matrix, but
// each found on its own row, where an integrator stays at 1 to rounding.
bool stable(const std::vector<SparseRow>& factors, const vqcommon::StateSpace& ss) {
    require_finite(numeric::all_finite(ss.A));
    for (const SparseRow& f : factors) {
        const VectorXd p = f.dense();
        require_finite(numeric::all_finite(p));
        const Eigen::VectorXcd r = vqcommon::roots(p);
        for (Index k = 0; k < r.size(); ++k) {
            const double m = std::abs(r[k]);
            require_finite(std::isfinite(m));
            if (m > kCascadePoleLimit) return false;
        }
    }
    return true;
}

// x / s element by element, with NumPy's warnings.
VectorXd divided(const VectorXd& x, double s) { return numeric::divide_scalar(x, s); }

// The tuning row with a trailing 0 dropped.
VectorXd without_trailing_zero(const VectorXd& x) {
    return x.size() > 0 && x[x.size() - 1] == 0 ? VectorXd(x.head(x.size() - 1)) : x;
}

double last(const VectorXd& x) {
    if (x.size() == 0) throw IndexError("index -1 is out of bounds for axis 0 with size 0");
    return x[x.size() - 1];
}

// The sample standard deviation of a record, which the gain ratio divides by or multiplies with: a
// spread of 0, or one that is not finite (NaN for fewer than two samples), would turn the model's
// gain into 0, inf or NaN.
double spread(const VectorXd& x, const char* name) {
    if (x.size() < 2)
        throw ValueError(std::string("nested_eval: ") + name +
                         " must hold at least two samples for its sample standard deviation (the gain ratio "
                         "std(SPdata2) / std(MVdata1))");
    const double s = numeric::std_all(x, 1);
    if (!(std::isfinite(s) && s > 0))
        throw ValueError(std::string("nested_eval: the sample standard deviation of ") + name + " is " +
                         (s == 0 ? "0" : std::isnan(s) ? "nan" : "inf") +
                         "; the gain ratio std(SPdata2) / std(MVdata1) needs a finite, non-zero spread of both");
    return s;
}

// The complex response b/a on the grid (misofrq: denominator first).
Eigen::VectorXcd response(const VectorXd& a, const VectorXd& b, const VectorXd& w) {
    return vqcommon::misofrq(a, b.transpose(), w).col(0);
}

}  // namespace

CascadeResult nested_eval(CascadeServices& s) {
    CascadeResult r;
    r.Message = kCascadeOk;

    // Dead times in samples; the inner process held and sampled, with its dead time.
    const double Delayc1 = s.Delayc1();
    const double Ts1 = s.Ts1();
    const Index Delayd1 = dead_time_samples(Delayc1, Ts1);
    const Index Delayd2 = dead_time_samples(s.Delayc2(), Ts1);
    const VectorXd Bc2 = s.Bc2();
    const VectorXd Ac2 = s.Ac2();
    const DelayedTF P2 = delayed_zoh(Bc2, Ac2, Ts1, Delayd2);

    // The inner loop closed.
    const auto [K2, Ti2, Td2] = s.PID2();
    const std::string Type2 = s.Type2();
    const double SPLLAG2 = pid_type_uses_spllag(Type2) ? s.SPLLAG2() : 0.0;
    const PidPolynomials C2 =
        pid_polynomials(K2, Ti2, Td2, Type2, SPLLAG2, kFoxIntTdFactorFfwd, kUnknownPidTypeFfwd);
    const InnerLoop L2 = std::holds_alternative<OneDofPid>(C2)
                             ? one_dof(std::get<OneDofPid>(C2), Ac2, Bc2, Ts1, Delayd2)
                             : two_dof(std::get<TwoDofPid>(C2), P2, Ac2, Bc2, Ts1, Delayd2);

    // The cascade: the outer process in series, its magnitude and bound, its realisation.
    const VectorXd Bc1 = s.Bc1();
    const VectorXd Ac1 = s.Ac1();
    const vqcommon::DiscreteTF P1 = vqcommon::c2dm2(Bc1, Ac1, Ts1);
    const SparseRow Ad1(P1.a);
    const VectorXd Acasd = convolve(L2.Acl2, Ad1).dense();
    const VectorXd Bcasd = convolve(L2.Bcl2, SparseRow(P1.b)).dense();
    // Its magnitude and bound on the grid, factor by factor, under the rule of d_bode2 for the
    // cascade's denominator.
    vqcommon::require_denominator(Acasd, "d_bode2");
    const VectorXd w = s.w();
    const VectorXd inner = magnitude(L2.num, L2.den, w);
    r.FRQcas = inner.cwiseProduct(magnitude({SparseRow(P1.b)}, {Ad1}, w));
    const VectorXd BND1 = s.BND1();
    r.BNDcas = bound_times(BND1, inner, "BND1");
    const vqcommon::StateSpace ss = vqcommon::armax2ss(Acasd, Bcasd.transpose());
    const Index ORDS = Acasd.size() - 1;
    std::vector<SparseRow> factors = L2.poles;
    factors.push_back(Ad1);
    if (!stable(factors, ss)) {
        r.Message = kInnerLoopUnstable;
        return r;
    }
    r.stable = true;

    // The reduced model in s, with a denominator constant term of 1.
    const CascadeReduction red = s.reduce_ct(ss, ORDS, Delayd1);
    if (red.ORDER == 1) {
        r.Acas = divided(VectorXd{{1.0, red.Ac1}}, red.Ac1);
        r.Bcas = divided(VectorXd{{0.0, red.Bc1}}, red.Ac1);
    } else if (red.ORDER == 2) {
        r.Acas = divided(VectorXd{{1.0, red.Ac1, red.Ac2}}, red.Ac2);
        r.Bcas = divided(VectorXd{{0.0, red.Bc1, red.Bc2}}, red.Ac2);
    }

    // The first-order model, its magnitude, and the bound widened by its distance from the reduced model.
    r.Acas_1 = divided(VectorXd{{1.0, red.Ac1_1}}, red.Ac1_1);
    r.Bcas_1 = divided(VectorXd{{0.0, red.Bc1_1}}, red.Ac1_1);
    const vqcommon::DiscreteTF m1 = vqcommon::c2dm2(r.Bcas_1, r.Acas_1, Ts1);
    const Eigen::VectorXcd G1 = response(m1.a, m1.b, w);
    r.FRQcas_1 = G1.cwiseAbs();
    const vqcommon::DiscreteTF m = vqcommon::c2dm2(r.Bcas, r.Acas, Ts1);
    r.BNDcas_1 = r.BNDcas + (response(m.a, m.b, w) - G1).cwiseAbs();

    // The tuning rows, normalised on their last denominator term.
    r.Acas_tn = without_trailing_zero(red.DENc_tn);
    r.Bcas_tn = without_trailing_zero(red.NUMc_tn);
    const double A_n_tn = last(r.Acas_tn);
    r.Acas_tn = divided(r.Acas_tn, A_n_tn);
    r.Bcas_tn = divided(r.Bcas_tn, A_n_tn);

    // From the inner set point to the outer controller output that sets it.
    const VectorXd SPdata2 = s.SPdata2();
    const VectorXd MVdata1 = s.MVdata1();
    const double sd_sp = spread(SPdata2, "SPdata2");
    const double K12 = sd_sp / spread(MVdata1, "MVdata1");
    r.Bcas *= K12;
    r.Bcas_tn *= K12;

    // An integrating outer loop: per sample time.
    r.integrating = s.integrating();
    if (r.integrating) {
        r.Bcas /= Ts1;
        r.Bcas_tn /= Ts1;
        r.FRQcas /= Ts1;
        r.BNDcas /= Ts1;
    }
    return r;
}

}  // namespace velmorapid::loops
