#include "loops/loopsim_prior.hpp"

#include <cmath>

#include "errors.hpp"
#include "loops/step_response.hpp"
#include "numeric/npstats.hpp"
#include "vqcommon/filters.hpp"

namespace velmorapid::loops {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// The screening's limits: the fewest set-point moves that raise no warning, the correlation
// above which the data say nothing about the loop, the least ratio of the spreads of R and Y.
constexpr Index kFewMoves = 2;
constexpr double kMaxCorrelation = 0.999, kMinSpreadRatio = 0.15;

// Values per sample: the product of the sizes of the axes after the first.
Index per_sample(const ShapedValues& a) {
    Index n = 1;
    for (std::size_t d = 1; d < a.shape.size(); ++d) n *= a.shape[d];
    return n;
}

// The length of np.where(np.abs(np.diff(R, axis=0)) > 0)[0]: the increments between
// consecutive samples that are not zero, every value of a sample counted apart (an increment
// that is not a number is not greater than 0).
Index setpoint_moves(const ShapedValues& R) {
    if (R.shape.empty()) throw ValueError("diff requires input that is at least one dimensional");
    const Index c = per_sample(R), n = R.values.size();
    numeric::FpFlags flags;
    Index moves = 0;
    for (Index k = 0; k + c < n; ++k) {
        const double d = R.values[k + c] - R.values[k];
        flags.arith(R.values[k + c], R.values[k], d);
        moves += std::abs(d) > 0.0;
    }
    flags.warn("subtract");
    return moves;
}

// (x - np.mean(x)) / np.std(x, ddof=1), over all values.
VectorXd standardised(const Eigen::Ref<const VectorXd>& x) {
    const double mean = numeric::mean_all(x);
    const MatrixXd centred = numeric::subtract_scalar(x, mean);
    return numeric::divide_scalar(centred, numeric::std_all(x, 1));
}

// np.cov(np.column_stack((Rs, Ys)), rowvar=False)[0, 1]: the covariance of the first two
// columns of R and Y side by side.
double stacked_covariance(const ShapedValues& R, const VectorXd& Rs, const ShapedValues& Y, const VectorXd& Ys) {
    const numeric::Shape joined = numeric::column_stack_shape(R.shape, Y.shape);
    if (joined.size() > 2) throw ValueError("m has more than 2 dimensions");
    // one column gives a 0-D covariance
    if (joined[1] < 2) throw IndexError("too many indices for array: array is 0-dimensional, but 2 were indexed");
    const Index N = joined[0], cR = per_sample(R), cY = per_sample(Y);
    MatrixXd first_two(N, 2);
    for (Index j = 0; j < 2; ++j) {
        const bool in_R = j < cR;
        const VectorXd& v = in_R ? Rs : Ys;
        const Index stride = in_R ? cR : cY, col = in_R ? j : j - cR;
        for (Index i = 0; i < N; ++i) first_two(i, j) = v[i * stride + col];
    }
    return numeric::cov_columns(first_two)(0, 1);
}

}  // namespace

PriorScreening screen_prior_data(const ShapedValues& R, const std::function<ShapedValues()>& read_Y) {
    PriorScreening s;
    s.Message = kPriorOk;

    // steps 1-4: the set-point moves
    const Index moves = setpoint_moves(R);
    if (moves == 0) {
        s.Message = kSpStill;
        return s;
    }
    if (moves <= kFewMoves) s.Message = kSpMovesLittle;

    // step 5: the correlation of R and Y, compared signed (NaN compares false)
    const VectorXd Rs = standardised(R.values);
    const ShapedValues Y = read_Y();
    const VectorXd Ys = standardised(Y.values);
    if (stacked_covariance(R, Rs, Y, Ys) > kMaxCorrelation) {
        s.Message = kSpPvCorrelated;
        return s;
    }

    // steps 6-8: the spreads
    const double stdY = numeric::std_all(Y.values, 1);
    const double stdR = numeric::std_all(R.values, 1);
    if (stdY == 0.0) {
        s.Message = kPvStill;
        return s;
    }
    if (numeric::scalar_divide(stdR, stdY) < kMinSpreadRatio) s.Message = kSpMovesLittle;
    s.identify = true;
    return s;
}

PriorLoopResponse loopsim_prior(const ShapedValues& R, const PriorLoopSteps& steps) {
    PriorLoopResponse r;
    const PriorScreening screening = screen_prior_data(R, steps.read_Y);
    r.Message = screening.Message;
    if (!screening.identify) return r;

    // step 9 of the screening, then the dead time in samples: both outside the guard
    steps.cut();
    steps.dead_time();

    // the identification and the gain adjustment under one guard
    vqcommon::StateSpace loop;
    try {
        loop = vqcommon::gainmodifyss(steps.plantmodel(), kPriorGain, kPriorPoleRadius);
    } catch (...) {
        steps.identification_failed(std::current_exception());
        r.Message = kIdentificationFailed;
        return r;
    }

    // the unit step from the first sample, delayed by the dead time, through the adjusted loop
    const MatrixXd STP = MatrixXd::Ones(kResponseSamples, 1);
    r.STPRSP = vqcommon::dsssim(loop, vqcommon::add_dly(STP, steps.step_delay())).Y;
    return r;
}

}  // namespace velmorapid::loops
