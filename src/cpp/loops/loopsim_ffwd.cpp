// Feed-forward responses.  Each disturbance's own path to the controlled variable (Dy)
// and its compensator (Du) are step responses of delayed first-order and lead-lag models;
// they drive the loop as filter inputs: with S = 1/(1 + C P) from the open loop C P
// discretised in one piece (C the feedback part of the controller), Yff0 = S Dy and
// Uff0 = -C S Dy, and with the compensator Yff = Yff0 - P S Du and Uff = Uff0 - S Du.  In
// C S and P S the product of the discrete controller and process denominators stands for
// the open loop's denominator, so that all three share the closed loop's denominator.
#include "loops/loopsim_ffwd.hpp"

#include "errors.hpp"
#include "loops/closed_loop.hpp"
#include "loops/pid_polynomials.hpp"
#include "loops/sparse_row.hpp"
#include "numeric/npstats.hpp"
#include "vqcommon/polynomials.hpp"

#include <string>
#include <vector>

namespace velmorapid::loops {
namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

std::string out_of_bounds(const char* what, Index i, int axis, Index size) {
    return std::string(what) + ": index " + std::to_string(i) + " is out of bounds for axis " +
           std::to_string(axis) + " with size " + std::to_string(size);
}

double entry(const VectorXd& v, Index i, const char* what) {
    if (i < 0 || i >= v.size()) throw IndexError(out_of_bounds(what, i, 0, v.size()));
    return v[i];
}

double entry(const MatrixXd& m, Index i, Index j, const char* what) {
    if (i < 0 || i >= m.rows()) throw IndexError(out_of_bounds(what, i, 0, m.rows()));
    if (j < 0 || j >= m.cols()) throw IndexError(out_of_bounds(what, j, 1, m.cols()));
    return m(i, j);
}

// num/den under a zero-order hold with a dead time of Delayc time units.
DelayedTF delayed_model(const VectorXd& num, const VectorXd& den, double Ts, double Delayc) {
    const vqcommon::DiscreteTF d = vqcommon::c2dm2(num, den, Ts);
    return with_dead_time(d, rounded_dead_time_samples(Delayc, Ts));
}

}  // namespace

bool has_integrator(const VectorXd& CV_INT) {
    return numeric::max_all(CV_INT) == 1;
}

const char* feedforward_shape_fault(std::int64_t ny, std::int64_t nu) {
    if (nu - ny > 2) return "Too many FF variables (must <= 2)";
    if (nu == 1) return "No model for FF variable";
    if (ny > 1) return "Not a single loop process, this function only works for single-loop";
    return nullptr;
}

FeedforwardResponses loopsim_ffwd(const FeedforwardModels& m, Index ny, Index nd, double K, double Ti,
                                  double Td, std::string_view Type, double Ts) {
    constexpr Index N = kResponseSamples;
    if (nd < 0) throw ValueError("negative dimensions are not allowed");
    if (Ts == 0) throw ZeroDivisionError("float division by zero");  // the dead times in samples

    // Each disturbance's own path and its compensator; their step responses Dy and Du are
    // filtered side by side.
    std::vector<DelayedTF> models;
    for (Index k = 0; k < nd; ++k) {
        const Index c = ny + k;
        const double g = entry(m.Gain_1, c, "Gain_1");
        const double tau = entry(m.Tau_1, 0, c, "Tau_1");
        const vqcommon::DiscreteTF d = vqcommon::c2dm2(linear_row(0, g), linear_row(tau, 1), Ts);
        models.push_back(with_dead_time(d, rounded_dead_time_samples(entry(m.Delayc, c, "Delayc"), Ts)));
        const double K_ff = entry(m.FF, k, 0, "FF"), lag = entry(m.FF, k, 1, "FF");
        const double lead = entry(m.FF, k, 2, "FF"), dead = entry(m.FF, k, 3, "FF");
        models.push_back(delayed_model(linear_row(K_ff * lead, K_ff), linear_row(lag, 1), Ts, dead));
    }
    std::vector<Filter> steps;
    for (const DelayedTF& model : models) steps.push_back({model.b, model.a});
    const std::vector<VectorXd> dist = lfilter(steps, N);  // Dy and Du of disturbance k at 2k, 2k + 1

    const vqcommon::DiscreteTF pd = vqcommon::c2dm2(m.Bpc_tn, m.Apc_tn, Ts);
    const Index d0 = rounded_dead_time_samples(entry(m.Delayc, 0, "Delayc"), Ts);
    const DelayedTF P = with_dead_time(pd, d0);

    // The feedback part of the controller: Bcpid/Acpid of the one-degree-of-freedom types,
    // Sc/Rc of the others.
    const PidPolynomials pid =
        pid_polynomials(K, Ti, Td, Type, 0.0, kFoxIntTdFactorFfwd, kUnknownPidTypeFfwd);
    const auto* one = std::get_if<OneDofPid>(&pid);
    const VectorXd& num = one ? one->Bcpid : std::get<TwoDofPid>(pid).Sc;
    const VectorXd& den = one ? one->Acpid : std::get<TwoDofPid>(pid).Rc;
    const vqcommon::DiscreteTF cd = vqcommon::c2dm2(num, den, Ts);
    const SparseRow Cn(cd.b), Cd(cd.a);
    const DelayedTF L =
        delayed_zoh(vqcommon::convolve(num, m.Bpc_tn), vqcommon::convolve(den, m.Apc_tn), Ts, d0);
    const SparseRow Ad_s = L.a + L.b;
    const SparseRow& Bd_s = L.a;
    const SparseRow Bd_SGc = convolve(P.a, Cn), Bd_SGp = convolve(Cd, P.b);

    // S, C S and P S share the closed loop's denominator Ad_s: its recursion runs once on Dy
    // and once on Du (all side by side), and the three numerators filter what it gives.
    const SparseRow unit(VectorXd::Ones(1));
    std::vector<Filter> filters;
    for (const VectorXd& x : dist) filters.push_back({unit, Ad_s, &x});
    const std::vector<VectorXd> w = lfilter(filters, N);  // over Ad_s: Dy_k at 2k, Du_k at 2k + 1

    FeedforwardResponses r;
    r.Yff0.resize(N, nd);
    r.Uff0.resize(N, nd);
    r.Yff.resize(N, nd);
    r.Uff.resize(N, nd);
    for (Index k = 0; k < nd; ++k) {
        r.Yff0.col(k) = fir(Bd_s, w[2 * k]);
        r.Uff0.col(k) = -fir(Bd_SGc, w[2 * k]);
        r.Yff.col(k) = r.Yff0.col(k) - fir(Bd_SGp, w[2 * k + 1]);
        r.Uff.col(k) = r.Uff0.col(k) - fir(Bd_s, w[2 * k + 1]);
    }
    if (nd == 0) throw ValueError(numeric::kEmptyMaximum);  // max |Yff| of no column
    if (unstable(r.Yff) || !r.Uff.allFinite() || !r.Yff0.allFinite() || !r.Uff0.allFinite())
        r.Message = kUnstableMessage;
    return r;
}

}  // namespace velmorapid::loops
