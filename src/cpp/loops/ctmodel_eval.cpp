// The evaluation in the order of its steps: step response, input level and filter,
// selection and output level, the two simulations, the fit error over the window of the
// selected samples, and the simulated output at the measured level (integrated back for
// an integrating output).  Arithmetic on the signals is NumPy's (numeric/npstats), so
// the warnings are those of the same steps on arrays.
#include "loops/ctmodel_eval.hpp"

#include <algorithm>
#include <vector>

#include "errors.hpp"
#include "ident/pretreat.hpp"
#include "loops/step_response.hpp"
#include "numeric/detrend.hpp"
#include "numeric/npstats.hpp"
#include "numeric/rounding.hpp"

namespace velmorapid::loops {
namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using numeric::FpFlags;

constexpr Index kLevelFirst = 1;     // the input level: rows 1 .. 11, the first sample left out
constexpr Index kLevelSamples = 11;
constexpr double kNiniFraction = 1.0 / 8.0;  // skipped selected samples: round(N / 8), at most 50
constexpr double kNiniMax = 50.0;

// The model's outputs for the signals x delayed by `delay` samples, from rest:
// lfilter(b, a, add_dly(x, delay)), column by column.  The zeros in front leave the filter
// at rest, so a delay d >= 0 filters the first N - d samples into the last N - d rows.
MatrixXd delayed_output(const vqcommon::DiscreteTF& model, double delay, vqcommon::SignalsIn x) {
    const Index N = x.rows();
    const double n = static_cast<double>(N);
    const long d = static_cast<long>(std::clamp(delay, -n, n));
    if (d < 0) return vqcommon::lfilter(model.b, model.a, vqcommon::add_dly(x, {d}));
    MatrixXd y(N, x.cols());
    y.topRows(d).setZero();
    vqcommon::lfilter_into(model.b, model.a, x.topRows(N - d), y.bottomRows(N - d));
    return y;
}

// x[rows] of a signal (one column).
VectorXd pick(const Eigen::Ref<const MatrixXd>& x, const std::vector<Index>& rows) {
    VectorXd out(static_cast<Index>(rows.size()));
    for (Index i = 0; i < out.size(); ++i) out[i] = x(rows[static_cast<std::size_t>(i)], 0);
    return out;
}

// x[from:], as a host slice takes it.
Eigen::VectorBlock<const VectorXd> from(const VectorXd& x, Index first) {
    first = std::min(first, x.size());
    return x.tail(x.size() - first);
}

// 100 * var(err) / var(ref), the variances with ddof 1, as NumPy computes them on scalars.
double percent_variance(const Eigen::Ref<const VectorXd>& err, const Eigen::Ref<const VectorXd>& ref) {
    FpFlags flags;
    const double ve = numeric::var_all(err, 1);
    const double p = 100.0 * ve;
    flags.arith(100.0, ve, p);
    flags.warn("scalar multiply");
    return numeric::scalar_divide(p, numeric::var_all(ref, 1));
}

// The integrating output's simulation integrated back: from 0, summed, high-pass filtered
// (hipass001), the straight line removed, and started at the first measured value y0.
VectorXd integrated(const VectorXd& Ysim, double y0) {
    if (Ysim.size() == 0) throw IndexError("index 0 is out of bounds for axis 0 with size 0");
    VectorXd s = numeric::subtract_scalar(Ysim, Ysim[0]);
    s = numeric::cumsum_axis0(s);
    s = numeric::detrend(vqcommon::hipass001(s));
    return numeric::add_scalar(numeric::subtract_scalar(s, s[0]), y0);
}

}  // namespace

CtModelFit ctmodel_eval(const vqcommon::DiscreteTF& model, double Delayd, const ConstSignal& U, const ConstSignal& dY,
                        const ConstSignal& Y, bool integrating, const CtModelSteps& steps) {
    CtModelFit r;
    r.Stepres = delayed_step_response(model, Delayd);

    const Index N = U.size();
    const Index Nini = static_cast<Index>(
        std::min(numeric::round_half_even(static_cast<double>(N) * kNiniFraction), kNiniMax));

    // The working signals, one per column: the input less its level, the output data less
    // theirs, and both high-pass filtered; the two recursions of a filter run side by side.
    // The rows of the longer signal past the end of the shorter one are zero and unused.
    const Index ny = dY.size(), R = std::max(N, ny);
    MatrixXd W(R, 4);
    auto u = W.col(0), y = W.col(1);
    const Index first = std::min(kLevelFirst, N);
    const double level = numeric::mean_all(U.segment(first, std::min(kLevelSamples, N - first)));
    numeric::subtract_scalar_into(U, level, u.head(N));
    u.tail(R - N).setZero();

    // The selected samples, and the output's level over the first tenth of them.
    const ident::SegmentSelection sel = steps.select(N);
    const double MeanY = steps.output_level(u.head(N), dY, sel);
    numeric::subtract_scalar_into(dY, MeanY, y.head(ny));
    y.tail(R - ny).setZero();
    vqcommon::hipass_into(W.leftCols(2), W.rightCols(2));
    const auto yf = W.col(3);

    // The model's outputs Yh for u and Yfh for uf (columns 0 and 2, their first N rows).
    const Eigen::Map<const MatrixXd, 0, Eigen::OuterStride<>> u_uf(W.data(), N, 2, Eigen::OuterStride<>(2 * R));
    const MatrixXd Yhh = delayed_output(model, Delayd, u_uf);
    const auto Yh = Yhh.col(0), Yfh = Yhh.col(1);

    // The fit error over the selected samples, less the first Nini of them.
    const std::vector<Index> rows_u = ident::sample_rows(sel.SlSampk, N);
    std::vector<Index> rows_other;  // the output's rows where its length differs
    if (ny != N) rows_other = ident::sample_rows(sel.SlSampk, ny);
    const std::vector<Index>& rows_y = ny == N ? rows_u : rows_other;
    const VectorXd yf_sel = pick(yf, rows_y);
    VectorXd Err(yf_sel.size());
    FpFlags flags;
    for (Index i = 0; i < Err.size(); ++i) {
        const double h = Yfh(rows_u[static_cast<std::size_t>(i)], 0);
        Err[i] = yf_sel[i] - h;
        flags.arith(yf_sel[i], h, Err[i]);
    }
    flags.warn("subtract");
    r.Yerror = percent_variance(from(Err, Nini), from(yf_sel, Nini));

    // The simulated output at the measured level over the selected samples.
    const double sim_level = numeric::mean_all(pick(Yh, rows_u));
    const MatrixXd centred = numeric::subtract_scalar(Yh, sim_level);
    r.Ysim = numeric::add_scalar(centred, numeric::mean_all(pick(Y, rows_y)));
    if (integrating) r.Ysim = integrated(r.Ysim.col(0), Y.size() ? Y[0] : 0.0);
    return r;
}

}  // namespace velmorapid::loops
