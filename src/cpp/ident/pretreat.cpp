#include "ident/pretreat.hpp"

#include <algorithm>

#include "errors.hpp"
#include "numeric/npstats.hpp"
#include "numeric/pyindex.hpp"
#include "numeric/rounding.hpp"
#include "vqcommon/filters.hpp"

namespace velmorapid::ident {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::RowVectorXd;
using Eigen::VectorXd;
using numeric::FpFlags;

namespace {

constexpr double fac = 0.1;         // weight of the filtered term of the integrating branch
constexpr double randFactor = 0.0;  // weight of every drawn term: they never change a result

MatrixXd pick_rows(const Eigen::Ref<const MatrixXd>& X, const std::vector<Index>& rows) {
    MatrixXd out(static_cast<Index>(rows.size()), X.cols());
    for (Index i = 0; i < out.rows(); ++i) out.row(i) = X.row(rows[static_cast<std::size_t>(i)]);
    return out;
}

// Rows first .. first + count - 1 of X, clamped to X as a host slice is.
Eigen::Block<const MatrixXd> row_window(const MatrixXd& X, Index first, Index count) {
    first = std::min(first, X.rows());
    count = std::clamp<Index>(count, 0, X.rows() - first);
    return X.middleRows(first, count);
}

// X + T, elementwise.
MatrixXd add(const MatrixXd& X, const MatrixXd& T) {
    const MatrixXd out = X + T;
    numeric::warn_elementwise(out, X, T, false, "add");
    return out;
}

// The drawn numbers of one randn(rows, cols) call (row by row), multiplied by `scale` (R * scale).
MatrixXd scaled_draws(numeric::RandomSource& rng, Index rows, Index cols, double scale) {
    const VectorXd R = rng.randn(rows * cols);
    const Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> D(R.data(), rows,
                                                                                                      cols);
    const MatrixXd out = scale * D;
    numeric::warn_elementwise(out, [&](Index, Index) { return scale; }, D, false, "multiply");
    return out;
}

// T * s and T * r (the row r broadcast down the rows), elementwise.
MatrixXd times(const MatrixXd& T, const RowVectorXd& r) {
    MatrixXd out(T.rows(), T.cols());
    for (Index j = 0; j < T.cols(); ++j) out.col(j) = T.col(j) * r[j];
    numeric::warn_elementwise(out, T, [&](Index, Index j) { return r[j]; }, false, "multiply");
    return out;
}

MatrixXd times(MatrixXd T, double s) {
    const Index cols = T.cols();
    return times(std::move(T), RowVectorXd::Constant(cols, s));
}

RowVectorXd times(RowVectorXd r, double s) {
    FpFlags flags;
    for (Index j = 0; j < r.size(); ++j) {
        const double t = r[j];
        r[j] = t * s;
        flags.arith(t, s, r[j]);
    }
    flags.warn("multiply");
    return r;
}

// R * r with R a fresh randn(rows, r.size()) draw and r broadcast down the rows.
MatrixXd row_times_draws(numeric::RandomSource& rng, Index rows, const RowVectorXd& r) {
    const Index cols = r.size();
    const VectorXd R = rng.randn(rows * cols);
    const Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> D(R.data(), rows,
                                                                                                      cols);
    const MatrixXd out = D.array().rowwise() * r.array();
    numeric::warn_elementwise(out, [&](Index, Index j) { return r[j]; }, D, false, "multiply");
    return out;
}

// The window of treat_miso's means: the first round(M / 10) of the M selected samples,
// half to even.
Index miso_window(Index M) {
    return static_cast<Index>(numeric::round_half_even(static_cast<double>(M) / 10.0));
}

double column0_std(const MatrixXd& y) {
    if (y.cols() == 0) throw IndexError("index 0 is out of bounds for axis 1 with size 0");
    return numeric::std_all(y.col(0), 1);
}

}  // namespace

std::vector<Index> sample_rows(const VectorXi64& SlSampk, Index rows) {
    std::vector<Index> out(static_cast<std::size_t>(SlSampk.size()));
    for (Index i = 0; i < SlSampk.size(); ++i) {
        const std::int64_t r = numeric::wrap_sub(SlSampk[i], 1);
        out[static_cast<std::size_t>(i)] =
            static_cast<Index>(r >= 0 && r < rows ? r : numeric::array_index(r, rows, 0));
    }
    return out;
}

Pretreatment treat_loop(const MatrixXd& U, const MatrixXd& yk, const VectorXi64& SlSampk, bool integrating,
                        numeric::RandomSource& rng) {
    const std::vector<Index> rows_u = sample_rows(SlSampk, U.rows());
    const std::vector<Index> rows_y = sample_rows(SlSampk, yk.rows());
    if (yk.cols() == 0) throw IndexError("index 0 is out of bounds for axis 1 with size 0");
    const Index N = static_cast<Index>(rows_u.size()), nu = U.cols();

    // Initial window: selected rows 1 .. Nini - 1 (a host slice of the selection); the first selected sample
    // stays out.  Only the window's rows are taken out of the record.
    const Index Nini = static_cast<Index>(numeric::round_half_even(static_cast<double>(N) / 15.0));
    const Index first = std::min<Index>(1, N), count = std::clamp<Index>(Nini - 1, 0, N - first);
    auto window = [&](const std::vector<Index>& rows) {
        return std::vector<Index>(rows.begin() + first, rows.begin() + first + count);
    };
    Pretreatment r;
    const RowVectorXd MeanUk = numeric::mean_axis0(pick_rows(U, window(rows_u)));
    r.MeanYk = numeric::mean_all(pick_rows(yk, window(rows_y)).col(0));

    MatrixXd Un = numeric::subtract_row(U, MeanUk);
    MatrixXd yn = numeric::subtract_scalar(yk, r.MeanYk);
    const vqcommon::DiscreteTF hp = vqcommon::buttfilthi(4, 0.002);
    vqcommon::lfilter_into(hp.b, hp.a, Un, Un);
    vqcommon::lfilter_into(hp.b, hp.a, yn, yn);

    if (integrating) {
        rng.seed(9888);
        Un = numeric::cumsum_axis0(Un);
        const vqcommon::DiscreteTF lp = vqcommon::buttfilthi(6, 0.1);
        // w = fac * S * randFactor * R, left to right.
        const RowVectorXd S = numeric::std_axis0(Un, 1);
        const RowVectorXd weight = times(times(S, fac), randFactor);
        const MatrixXd w = vqcommon::lfilter(lp.b, lp.a, row_times_draws(rng, Un.rows(), weight));
        Un = add(Un, w);
    }

    Un = numeric::subtract_row(Un, numeric::mean_axis0(Un));
    yn = numeric::subtract_row(yn, numeric::mean_axis0(yn));
    const RowVectorXd STDuk = numeric::std_axis0(Un, 1);
    r.STDyk = column0_std(yn);
    Un = numeric::divide_row(Un, STDuk);
    yn = numeric::divide_scalar(yn, r.STDyk);

    // Zero-weight terms randFactor * R * 0.0001 * S, left to right.
    if (!integrating) {
        MatrixXd T = times(scaled_draws(rng, Un.rows(), nu, randFactor), 0.0001);
        Un = add(Un, times(std::move(T), numeric::std_axis0(Un, 1)));
    }
    MatrixXd T = times(scaled_draws(rng, yn.rows(), yn.cols(), randFactor), 0.0001);
    yn = add(yn, times(std::move(T), column0_std(yn)));

    r.Un = std::move(Un);
    r.MeanUk = MeanUk.transpose();
    r.STDuk = STDuk.transpose();
    r.yn = std::move(yn);
    return r;
}

double treat_miso_output_level(const Eigen::Ref<const MatrixXd>& yk, const VectorXi64& SlSampk) {
    const Index Nini = miso_window(SlSampk.size());
    return numeric::mean_all(numeric::c_order(pick_rows(yk, sample_rows(SlSampk.head(Nini), yk.rows()))));
}

namespace {

// treat_miso's statistics over the selected samples; Un and yn are left empty.
Pretreatment miso_statistics(const Eigen::Ref<const MatrixXd>& U, const Eigen::Ref<const MatrixXd>& yk,
                             const VectorXi64& SlSampk) {
    const MatrixXd Ush = pick_rows(U, sample_rows(SlSampk, U.rows()));
    const MatrixXd ysh = pick_rows(yk, sample_rows(SlSampk, yk.rows()));
    const Index Nini = miso_window(Ush.rows());

    Pretreatment r;
    r.MeanUk = numeric::mean_axis0(row_window(Ush, 0, Nini)).transpose();
    r.STDuk = numeric::std_axis0(Ush, 1).transpose();
    r.MeanYk = treat_miso_output_level(yk, SlSampk);
    r.STDyk = numeric::std_all(numeric::c_order(ysh), 1);
    return r;
}

// The records centred and scaled by the statistics of r: Un = (U - MeanUk) / STDuk and
// yn = yk - MeanYk, divided by STDyk only when it is positive.
void miso_scale(const Eigen::Ref<const MatrixXd>& U, const Eigen::Ref<const MatrixXd>& yk, Pretreatment& r) {
    r.Un = numeric::subtract_row(U, r.MeanUk.transpose());
    r.yn = numeric::subtract_scalar(yk, r.MeanYk);
    r.Un = numeric::divide_row(r.Un, r.STDuk.transpose());
    if (r.STDyk > 0.0) r.yn = numeric::divide_scalar(r.yn, r.STDyk);
}

}  // namespace

Pretreatment treat_miso_statistics(const Eigen::Ref<const MatrixXd>& U, const Eigen::Ref<const MatrixXd>& yk,
                                   const VectorXi64& SlSampk) {
    Pretreatment r = miso_statistics(U, yk, SlSampk);
    const double yscale = r.STDyk > 0.0 ? r.STDyk : 1.0;
    if (!numeric::scaling_is_quiet(U, r.MeanUk.transpose(), r.STDuk.transpose()) ||
        !numeric::scaling_is_quiet(yk, RowVectorXd::Constant(yk.cols(), r.MeanYk),
                                   RowVectorXd::Constant(yk.cols(), yscale))) {
        miso_scale(U, yk, r);  // for its warnings
        r.Un.resize(0, 0);
        r.yn.resize(0, 0);
    }
    return r;
}

Pretreatment treat_miso(const MatrixXd& U, const MatrixXd& yk, const VectorXi64& SlSampk) {
    Pretreatment r = miso_statistics(U, yk, SlSampk);
    miso_scale(U, yk, r);
    r.Un = vqcommon::hipass(r.Un, 0.003);
    r.yn = vqcommon::hipass(r.yn, 0.003);
    return r;
}

}  // namespace velmorapid::ident
