// The pair reduction in the order of its steps.  Per output: the block of the stacked model and its
// polynomial form.  Per pair: the 200-sample step response and the dead time read off it, the 2501-sample
// impulse response with that dead time cleared, its response to the fixed input (the fit data), the
// output-error fit with the dead time, the validation on bitseq(1300, 10, 1, 100, 1235), the gain
// correction and the storing.  The long convolutions run through FFTs, the fixed input's spectrum once.
#include "ident/reduce_siso.hpp"

#include <cmath>

#include "errors.hpp"
#include "ident/outerr_fit.hpp"
#include "numeric/convolve.hpp"
#include "numeric/npstats.hpp"
#include "signals/bitseq.hpp"
#include "vqcommon/filters.hpp"

namespace velmorapid::ident {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

constexpr Index kMaxOrder = 4;
constexpr double kRandFactor = 0.0;      // weight of the random perturbation of the fit data
constexpr Index kStepSamples = 200;      // step response read for the dead time
constexpr Index kDeadTimeWindow = 100;   // where the response must reach 12 % of its peak
constexpr Index kNoRiseFound = 30;       // the window searched for quiet samples otherwise
constexpr Index kImpulseSamples = 2501;  // taps of the high-order pair as an FIR filter
constexpr Index kFitSteps = 10;          // Gauss-Newton steps of the fit
constexpr Index kValidationSamples = 1300;

// np.max(np.abs(v)): NaN as soon as one value is NaN.
double max_abs(const VectorXd& v) {
    double m = -INFINITY;
    for (Index k = 0; k < v.size(); ++k) {
        const double a = std::abs(v[k]);
        if (std::isnan(a)) return a;
        m = std::max(m, a);
    }
    return m;
}

// ExtrTem: the first of the first 100 samples at 12 % of the peak or more (30 when none is); the dead time
// is one past the last sample before it at 2 % of the peak or less (0 when none is).
Index dead_time(const VectorXd& stp, double stpmax) {
    Index ExtrTem = kNoRiseFound;
    for (Index k = 0; k < kDeadTimeWindow; ++k)
        if (std::abs(stp[k]) >= 0.12 * stpmax) {
            ExtrTem = k;
            break;
        }
    for (Index k = ExtrTem - 1; k >= 0; --k)
        if (std::abs(stp[k]) <= 0.02 * stpmax) return k + 1;
    return 0;
}

// Static gain sum(b) / sum(a), the sums in NumPy's order; a zero sum gives inf or NaN.
double static_gain(const VectorXd& b, const VectorXd& a) {
    numeric::FpFlags ignored;
    return numeric::reduce_sum(b.data(), b.size(), 1, ignored) / numeric::reduce_sum(a.data(), a.size(), 1, ignored);
}

struct PairModel {
    Index ExtrDl = 0;
    double ERR = 0.0;
    VectorXd Aij, Bij;  // Bij with the static gain restored
};

// The per-call parts of the pair steps: the fixed input, its spectrum and the perturbation.
class PairReduction {
public:
    PairReduction(const VectorXd& U, const VectorXd& pert) : U_(U), pert_(pert), fit_input_(U, U.size()) {}

    PairModel reduce(const VectorXd& Aplk, const VectorXd& b, Index Order, numeric::RandomSource& rng) {
        PairModel p;
        // Dead time
        const VectorXd stp = vqcommon::lfilter(b, Aplk, VectorXd(VectorXd::Ones(kStepSamples)));
        const double stpmax = max_abs(stp);
        p.ExtrDl = dead_time(stp, stpmax);

        // Fit data
        VectorXd impulse = VectorXd::Zero(kImpulseSamples);
        impulse[0] = 1.0;
        VectorXd IMPij = vqcommon::lfilter(b, Aplk, impulse);
        IMPij.head(p.ExtrDl).setZero();
        VectorXd Yhij(U_.size());
        fit_input_.leading(IMPij, Yhij);
        const double s = numeric::std_all(Yhij, 1);
        for (Index k = 0; k < Yhij.size(); ++k) Yhij[k] = Yhij[k] + pert_[k] * s * 0.001;
        const double GainH = static_gain(b, Aplk);

        // Fit
        OuterrFitResult fit = outerr_fit(U_, Yhij, Order, Order, p.ExtrDl, kFitSteps);

        // Validation, on the model as fitted
        const VectorXd Utem = signals::bitseq(kValidationSamples, 10, 1, 100, 1235u, rng);
        numeric::FixedSignalConvolver validation(Utem, kValidationSamples);
        VectorXd Yhijtem(kValidationSamples);
        validation.leading(IMPij, Yhijtem);
        VectorXd Ylijtem = VectorXd::Zero(kValidationSamples);  // q^-ExtrDl Bij / Aij on Utem, from rest
        const Index shown = kValidationSamples - p.ExtrDl;
        Ylijtem.tail(shown) = vqcommon::lfilter(fit.Bp, fit.Ap, VectorXd(Utem.head(shown)));
        p.ERR = numeric::var_all(Yhijtem - Ylijtem, 0) / numeric::var_all(Yhijtem, 0);
        if ((Order == 1 || Order == 2) && p.ERR < 0.01) p.ERR = 0.0;

        // Gain correction
        const double GainL = static_gain(fit.Bp, fit.Ap);
        const double stp03 = 0.1 * stpmax;
        if (std::abs(GainH) > stp03) fit.Bp *= GainH / GainL;
        p.Aij = std::move(fit.Ap);
        p.Bij = std::move(fit.Bp);
        return p;
    }

private:
    const VectorXd& U_;
    const VectorXd& pert_;
    numeric::FixedSignalConvolver fit_input_;
};

void store(const PairModel& p, Index Order, ReduceSisoResult& r, Index i, Index j) {
    r.ExtrDl(i, j) = p.ExtrDl;
    r.ERR(i, j) = p.ERR;
    MatrixXd* Num[] = {&r.Num1, &r.Num2, &r.Num3, &r.Num4};
    MatrixXd* Den[] = {&r.Den1, &r.Den2, &r.Den3, &r.Den4};
    for (Index k = 0; k < std::min(Order, kMaxOrder); ++k) {
        (*Num[k])(i, j) = p.Bij[k];
        (*Den[k])(i, j) = p.Aij[k + 1];
    }
}

}  // namespace

ReduceSisoResult::ReduceSisoResult(Index ny, Index nu)
    : ExtrDl(MatrixXi64::Zero(ny, nu)), ERR(MatrixXd::Zero(ny, nu)), Num1(ERR), Den1(ERR), Num2(ERR), Den2(ERR),
      Num3(ERR), Den3(ERR), Num4(ERR), Den4(ERR) {}

void check_order(Index Order) {
    if (Order > kMaxOrder) throw ValueError("Order too high");
}

VectorXd create_input_signal() {
    struct Block {
        double level;
        Index samples;
    };
    constexpr Block blocks[] = {{0.0, 90},    {-1.0, 200}, {1.0, 310},  {-1.0, 580}, {1.0, 310},
                                {-1.0, 580}, {1.0, 310},  {-1.0, 380}, {0.0, 150}};
    Index N = 0;
    for (const Block& b : blocks) N += b.samples;
    VectorXd U(N);
    Index t = 0;
    for (const Block& b : blocks) {
        U.segment(t, b.samples).setConstant(b.level);
        t += b.samples;
    }
    return U;
}

ReduceSisoResult reduce_siso(Index ny, Index nu, const std::function<StackedModel()>& model, Index Order,
                             numeric::RandomSource& rng) {
    check_order(Order);
    ReduceSisoResult r(ny, nu);
    const VectorXd U = create_input_signal();
    const VectorXd pert = kRandFactor * rng.randn(U.size());
    if (ny == 0) return r;
    const StackedModel m = model();
    PairReduction pairs(U, pert);
    for (Index i = 0; i < ny; ++i) {
        const vqcommon::ArmaxModel block = vqcommon::ss2armax(vqcommon::get_sub(m.ss, m.ORDS, i));
        for (Index j = 0; j < nu; ++j)
            store(pairs.reduce(block.A, block.B.row(j).transpose(), Order, rng), Order, r, i, j);
    }
    return r;
}

ReduceSisoResult reduce_siso(const vqcommon::StateSpace& ss, const std::vector<Index>& ORDS, Index Order,
                             numeric::RandomSource& rng) {
    return reduce_siso(ss.D.rows(), ss.D.cols(), [&] { return StackedModel{ss, ORDS}; }, Order, rng);
}

}  // namespace velmorapid::ident
