// The output-error fit in the order of its steps: delayed input, five least-squares passes on one
// regression buffer (the first on the data as they are, the others on data prefiltered by the previous
// pass's stabilised 1/A), two Gauss-Newton runs on the same buffer, and the choice by error variance.
// Every least-squares solve is NumPy's minimum-norm lstsq (rcond None) by the tall-thin QR route.
#include "ident/outerr_fit.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "errors.hpp"
#include "numeric/lstsq.hpp"
#include "numeric/npstats.hpp"
#include "vqcommon/filters.hpp"
#include "vqcommon/polynomials.hpp"

namespace velmorapid::ident {
namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr Index kCycle = 64;  // the longest cycle of Gauss-Newton steps that ends a run early

bool same_bits(const VectorXd& a, const VectorXd& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

// A candidate: the parameter vector as solved [a1 .. a_na, b0 .. b_(nb-1)] and the model made of it.
struct Model {
    VectorXd th, A, B;
};

// The work of one call: the output, the delayed input, and the buffers every pass and step reuses.  The
// two series that each pass or step filters by the same 1/A stand side by side, so one filter call runs
// both: [Y, U] in the passes, [Yh, U] in the steps.
class Fit {
public:
    Fit(const VectorXd& U, const VectorXd& Y, Index na, Index nb, Index Delay)
        : Y_(Y), na_(na), nb_(nb), N_(U.size()), nmax_(std::max(na, nb)), M_(N_ - nmax_), series_(N_, 2),
          filtered_(N_, 2), FI_(M_, na + nb), rhs_(M_) {
        series_.col(1).setZero();
        if (Delay < N_) series_.col(1).tail(N_ - Delay) = U.head(N_ - Delay);
    }

    // The five passes: the ARX start (pass 0) and the last Steiglitz-McBride model.
    void passes(Model& arx, Model& sm) {
        series_.col(0) = Y_;
        filtered_ = series_;  // the first pass regresses the data as they are
        for (int l = 0; l < 5; ++l) {
            const auto Yf = filtered_.col(0), Uf = filtered_.col(1);
            for (Index k = 1; k <= na_; ++k) FI_.col(k - 1) = -Yf.segment(nmax_ - k, M_);
            for (Index k = 1; k <= nb_; ++k) FI_.col(na_ + k - 1) = Uf.segment(nmax_ - k + 1, M_);
            rhs_ = Yf.tail(M_);
            sm.th = solve();
            model_of(sm);
            if (l == 0) arx = sm;
            if (l < 4) vqcommon::lfilter_into(one_, sm.A, series_, filtered_);
        }
    }

    // `iter` full Gauss-Newton steps from m: the Jacobian of the output error at the current model, the
    // least-squares step subtracted from the unstabilised parameters, the model remade from them.  A step
    // depends on th alone (the model is made from it), so once th comes back exactly, the steps left only
    // repeat that cycle: a cycle of up to kCycle steps ends the run with the model `iter` steps leave.
    void refine(Model& m, Index iter) {
        std::vector<VectorXd> seen(kCycle);  // th after step j at j % kCycle, th of the start at 0
        seen[0] = m.th;
        for (Index j = 1; j <= iter; ++j) {
            gauss_newton_step(m);
            for (Index p = 1; p < kCycle && p <= j; ++p)
                if (same_bits(m.th, seen[(j - p) % kCycle])) {
                    const Index first = j - p;  // th repeats with period p from step `first` on
                    m.th = seen[(first + (iter - first) % p) % kCycle];
                    model_of(m);
                    return;
                }
            seen[j % kCycle] = m.th;
        }
    }

    // var(Y - the simulated output of m) over all N samples.
    double error_variance(const Model& m) {
        auto Yh = series_.col(0);
        vqcommon::filtini_into(m.B, m.A, U(), Y_[0], Yh);
        const VectorXd Err = Y_ - Yh;
        return numeric::var_all(Err, 0);
    }

private:
    Eigen::Ref<const VectorXd> U() const { return series_.col(1); }  // the delayed input

    void gauss_newton_step(Model& m) {
        auto Yh = series_.col(0);
        vqcommon::filtini_into(m.B, m.A, U(), Y_[0], Yh);
        rhs_ = Y_.tail(M_) - Yh.tail(M_);
        vqcommon::lfilter_into(one_, m.A, series_, filtered_);  // Yh and U through 1/A
        const auto YhfA = filtered_.col(0), UfA = filtered_.col(1);
        for (Index k = 1; k <= na_; ++k) FI_.col(k - 1) = YhfA.segment(nmax_ - k, M_);
        for (Index k = 1; k <= nb_; ++k) FI_.col(na_ + k - 1) = -UfA.segment(nmax_ - k + 1, M_);
        m.th -= solve();
        model_of(m);
    }

    VectorXd solve() { return numeric::lstsq_tall(FI_, rhs_, numeric::LstsqRule::numpy).x.col(0); }

    void model_of(Model& m) const {
        VectorXd a(na_ + 1);
        a[0] = 1.0;
        a.tail(na_) = m.th.head(na_);
        m.A = vqcommon::stabpoly(a);
        m.B = m.th.tail(nb_);
    }

    const VectorXd& Y_;
    const Index na_, nb_, N_, nmax_, M_;
    MatrixXd series_;    // column 0 the output (passes) or the simulated output (steps), column 1 the delayed input
    MatrixXd filtered_;  // the same through 1/A
    MatrixXd FI_;        // regressors, then the Jacobian: overwritten column by column in every pass and step
    VectorXd rhs_;       // the regression target
    const VectorXd one_ = VectorXd::Ones(1);
};

void check_arguments(const VectorXd& U, const VectorXd& Y, Index na, Index nb, Index Delay) {
    if (na < 0 || nb < 1)
        throw ValueError("outerr_fit: nn must hold na >= 0 and nb >= 1, got [" + std::to_string(na) + ", " +
                         std::to_string(nb) + "]");
    if (Delay < 0) throw ValueError("negative dimensions are not allowed");
    if (Y.size() != U.size())
        throw ValueError("outerr_fit: U and Y must have the same number of samples, got " + std::to_string(U.size()) +
                         " and " + std::to_string(Y.size()));
    if (U.size() < std::max(na, nb))
        throw ValueError("outerr_fit: " + std::to_string(U.size()) + " samples are fewer than max(na, nb) = " +
                         std::to_string(std::max(na, nb)));
}

}  // namespace

OuterrFitResult outerr_fit(const VectorXd& U, const VectorXd& Y, Index na, Index nb, Index Delay,
                           const std::function<Index()>& iter) {
    check_arguments(U, Y, na, nb, Delay);
    Fit fit(U, Y, na, nb, Delay);
    Model arx, sm;
    fit.passes(arx, sm);
    const Index steps = iter();
    fit.refine(sm, steps);
    fit.refine(arx, steps);
    const double ErrARX = fit.error_variance(arx);
    const double ErrSM = fit.error_variance(sm);
    const Model& best = ErrARX < ErrSM ? arx : sm;
    return {best.A, best.B};
}

OuterrFitResult outerr_fit(const VectorXd& U, const VectorXd& Y, Index na, Index nb, Index Delay, Index iter) {
    return outerr_fit(U, Y, na, nb, Delay, [iter] { return iter; });
}

}  // namespace velmorapid::ident
