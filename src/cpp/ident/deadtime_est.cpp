// The dead-time search of deadtime_est.hpp.  Everything that does not depend on the candidate is made once
// per output: the pretreatment, the selected rows, the output's variance there, the segments, and one
// correlator whose FFT plans and buffers serve every fit of the record.  Every fit of lsqfft_seg reseeds the
// generator and draws as many normals (weight zero); only the last one decides the state, so the search
// seeds and draws once per output and lets the fits draw from a source that moves nothing.
#include "ident/deadtime_est.hpp"

#include <cmath>

#include "errors.hpp"
#include "ident/lsqfft_seg.hpp"
#include "ident/pretreat.hpp"
#include "numeric/npstats.hpp"
#include "vqcommon/filters.hpp"

namespace velmorapid::ident {

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

constexpr Index min_samples = 150;
constexpr Index long_list_samples = 600;
constexpr Index fit_order = 10;
constexpr Index Nini = 60;              // leading selected samples left out of the error variance
constexpr double divergence = 1e8;      // limit on the absolute simulation error
constexpr double diverged_score = 10000;
constexpr double tolerance = 1.007;     // on the smallest score, non-integrating outputs

// The score of one candidate from the output and its simulation at the selected rows.
CandidateScore score(const VectorXd& yk, const VectorXd& ykh, const std::vector<Index>& rows, double var_y) {
    const Index M = static_cast<Index>(rows.size());
    VectorXd Errdly(M);
    numeric::FpFlags flags;
    bool diverged = false;
    for (Index i = 0; i < M; ++i) {
        const Index t = rows[static_cast<std::size_t>(i)];
        Errdly[i] = yk[t] - ykh[t];
        flags.arith(yk[t], ykh[t], Errdly[i]);
        diverged |= std::abs(Errdly[i]) > divergence;
    }
    flags.warn("subtract");
    if (diverged) return {diverged_score, true};
    const Index from = std::min(Nini, M);
    return {numeric::scalar_divide(numeric::var_all(Errdly.tail(M - from), 0), var_y), false};
}

}  // namespace

std::vector<Index> candidate_delays(Index N, bool integrating) {
    std::vector<Index> d;
    for (Index k = 1; k <= (integrating ? 8 : 12); ++k) d.push_back(k);
    if (integrating || N < long_list_samples) return d;
    for (Index k = 14; k <= 24; k += 2) d.push_back(k);
    for (Index k = 28; k <= 40; k += 4) d.push_back(k);
    return d;
}

Index choose_delay(const DelayCandidates& c, bool integrating) {
    const std::vector<CandidateScore>& s = c.ErrTem;
    if (s.size() != c.TryDelays.size()) throw ValueError("choose_delay: one score per candidate is needed");
    if (s.empty()) throw ValueError("Delay estimation: no candidate qualified");
    double ERRmin = s[0].value;
    for (const CandidateScore& e : s)
        if (e.value < ERRmin) ERRmin = e.value;
    if (std::isnan(ERRmin) || ERRmin == diverged_score) throw ValueError("Delay estimation: no candidate qualified");
    const double limit = integrating ? ERRmin : tolerance * ERRmin;
    Index chosen = -1;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (integrating ? s[i].value == limit : s[i].value <= limit) chosen = c.TryDelays[i];
    if (chosen < 0) throw ValueError("Delay estimation: no candidate qualified");
    return chosen;
}

DelaySearch deadtime_est(const MatrixXd& MVdata, const MatrixXd& CVdata, const ReadAhead<MatrixXi64>& CVslice,
                         const ReadAhead<int>& integrating, numeric::RandomSource& rng) {
    const Index N = MVdata.rows(), nu = MVdata.cols(), ny = CVdata.cols();
    if (N < min_samples) throw ValueError("Sample number too small (< 150)");
    DelaySearch r;
    r.Delay = MatrixXi64::Zero(ny, nu);
    numeric::CircularCorrelator plans;
    numeric::NoDraws no_draws;
    for (Index k = 0; k < ny; ++k) {
        const SegmentSelection sel = segment_pick(CVslice[k], N);
        const bool integ = integrating[k] == 1;
        // treat_loop cannot unpack the (0, 2) array of an empty selection into its sample count and width
        if (sel.empty) throw ValueError("too many values to unpack (expected 2)");
        const Pretreatment pre = treat_loop(MVdata, CVdata.col(k), sel.SlSampk, integ, rng);
        const MatrixXd& Uk = pre.Un;
        const MatrixXd& yk = pre.yn;

        const std::vector<Index> rows = sample_rows(sel.SlSampk, yk.rows());
        VectorXd ysel(static_cast<Index>(rows.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) ysel[static_cast<Index>(i)] = yk(rows[i], 0);
        const double var_y = numeric::var_all(ysel, 0);
        const std::vector<Segment> SlIndk = segments_of(sel.SlIndk);

        DelayCandidates c;
        c.TryDelays = candidate_delays(N, integ);
        rng.seed(lsqfft_seg_seed);  // what every fit below does first
        rng.randn(yk.rows());
        for (const Index dly : c.TryDelays) {
            const std::vector<Index> delaytem(static_cast<std::size_t>(nu), dly);
            const ArxModel m = lsqfft_seg(Uk, yk, SlIndk, fit_order, &delaytem, no_draws, &plans);
            const std::vector<long> shift(delaytem.begin(), delaytem.end());
            const VectorXd ykh = vqcommon::misosim(m.Ap, m.Bp, vqcommon::add_dly(Uk, shift));
            c.ErrTem.push_back(score(yk.col(0), ykh, rows, var_y));
        }
        r.Delay.row(k).setConstant(choose_delay(c, integ));
        r.ErrTest.push_back(std::move(c));
    }
    return r;
}

DelaySearch deadtime_est(const MatrixXd& MVdata, const MatrixXd& CVdata, const std::vector<bool>& CV_INT,
                         const std::vector<MatrixXi64>& CVslice, numeric::RandomSource& rng) {
    ReadAhead<int> flags;
    for (bool f : CV_INT) flags.push(f ? 1 : 0);
    return deadtime_est(MVdata, CVdata, ReadAhead<MatrixXi64>(CVslice), flags, rng);
}

}  // namespace velmorapid::ident
