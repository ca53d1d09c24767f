// plantmodel.hpp step by step: the size limits, the grid and result arrays, the seed; per controlled
// variable the segments, pretreatment and statistics, the three fits, the order choice on the simulation
// errors, the response with its bounds and grades, the reduction written beside them, the block and its join;
// then the input statistics over the controlled variables and the conversion to engineering units.
#include "ident/plantmodel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "errors.hpp"
#include "numeric/linspace.hpp"
#include "numeric/npshape.hpp"
#include "numeric/npstats.hpp"
#include "numeric/pyindex.hpp"
#include "numeric/rounding.hpp"

namespace velmorapid::ident {

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr Index kMaxNini = 100;     // leading selected samples left out of the error variance, at most
constexpr Index kMaxNbnd = 8000;    // data assumed by the bound, at most

void check_sizes(Index N, Index nu, Index ny) {
    if (N < kMinSamples) throw ValueError("Sample number too small (< 150)");
    if (nu > kMaxInputs) throw ValueError("Number of MVs too large (> 6)");
    if (ny > kMaxOutputs) throw ValueError("Number of CVs too large (> 5)");
}

// dst.middleCols(col0, cols) = src with NumPy's broadcasting of a dimension of one.
template <class Src>
void store_columns(MatrixXd& dst, Index col0, Index cols, const Src& src) {
    const Index R = dst.rows();
    if ((src.rows() != R && src.rows() != 1) || (src.cols() != cols && src.cols() != 1))
        numeric::broadcast_input_error({src.rows(), src.cols()}, {R, cols});
    for (Index j = 0; j < cols; ++j)
        for (Index i = 0; i < R; ++i)
            dst(i, col0 + j) = src(src.rows() == 1 ? 0 : i, src.cols() == 1 ? 0 : j);
}

// x[nln]: the first kLinearPoints rows, with NumPy's error for fewer.
template <class M>
M linear_rows(const M& x) {
    if (x.rows() < kLinearPoints) numeric::array_index(x.rows(), x.rows());
    return x.topRows(kLinearPoints);
}

// The variance of the simulation error yk - ykh at the selected samples after the first Nini, +inf when an
// error at any selected sample is not finite.
double error_variance(const VectorXd& yk, const std::vector<Index>& rows_y, const VectorXd& ykh,
                      const VectorXi64& SlSampk, Index Nini) {
    const std::vector<Index> rows_h = ykh.size() == yk.size() ? rows_y : sample_rows(SlSampk, ykh.size());
    const Index n = static_cast<Index>(rows_y.size());
    VectorXd err(n);
    numeric::FpFlags flags;
    bool finite = true;
    for (Index i = 0; i < n; ++i) {
        const double a = yk[rows_y[static_cast<std::size_t>(i)]], b = ykh[rows_h[static_cast<std::size_t>(i)]];
        const double e = a - b;
        flags.arith(a, b, e);
        finite &= std::isfinite(e);
        err[i] = e;
    }
    flags.warn("subtract");
    if (!finite) return kInf;
    const numeric::SliceRange tail = numeric::slice_indices(Nini, std::nullopt, std::nullopt, n);
    return numeric::var_all(err.segment(tail.start, tail.count), 0);
}

// The final-prediction-error criterion of a fit of `order` with nu inputs on Nk selected samples.  A
// denominator of zero or less (fewer samples than parameters) makes the order unusable: +inf.
double fpe_criterion(Index Nk, Index nu, Index order, double varErr) {
    const Index d = (order + 1) * (nu + 1);
    if (Nk - d <= 0) return kInf;
    return static_cast<double>(Nk + d) / static_cast<double>(Nk - d) * varErr;
}

// np.argmin: the first smallest value, or the first NaN.
int argmin(const double (&v)[3]) {
    int best = 0;
    for (int i = 0; i < 3; ++i) {
        if (std::isnan(v[i])) return i;
        if (v[i] < v[best]) best = i;
    }
    return best;
}

}  // namespace

VectorXd plantmodel_grid() {
    VectorXd w(kGridPoints);
    // np.pi * np.linspace(0.0001, 100, 100, endpoint=False) / 100
    const VectorXd lin = numeric::linspace(0.0001, 100.0, kLinearPoints, false);
    for (Index i = 0; i < kLinearPoints; ++i) w[i] = std::numbers::pi * lin[i] / 100.0;
    // 3.14 * np.logspace(-4, 0, 75): 3.14 * 10 ** np.linspace(-4, 0, 75)
    const VectorXd e = numeric::linspace(-4.0, 0.0, kGridPoints - kLinearPoints);
    for (Index j = 0; j < e.size(); ++j) w[kLinearPoints + j] = 3.14 * std::pow(10.0, e[j]);
    return w;
}

PlantModel plantmodel(Index N, Index nu, Index ny, PlantModelServices& s, numeric::RandomSource& rng) {
    check_sizes(N, nu, ny);
    PlantModel r;
    r.w = plantmodel_grid();
    const Index nw = r.w.size();
    r.ORDS.assign(static_cast<std::size_t>(ny), 0);
    r.Grade.assign(static_cast<std::size_t>(ny), std::string(static_cast<std::size_t>(nu), ' '));
    r.Gh = MatrixXd::Zero(nw, nu * ny);
    r.BND = MatrixXd::Zero(nw, nu * ny);
    MatrixXd MeanUtem = MatrixXd::Zero(ny, nu), STDutem = MatrixXd::Zero(ny, nu);
    r.MeanY = VectorXd::Zero(ny);
    r.STDy = VectorXd::Zero(ny);
    rng.seed(kPlantModelSeed);
    if (ny == 0) throw ValueError("plantmodel: y has no columns, so there is no controlled variable to identify");

    vqcommon::StateSpace joined;
    VectorXd ykh;  // the simulation of each fit, one buffer for all
    for (Index k = 0; k < ny; ++k) {
        // segments, pretreatment and its statistics
        const SegmentSelection sel = s.segment_pick(k, N);
        const Pretreatment p = s.treat_loop(k, sel);
        numeric::assign_row(MeanUtem, k, p.MeanUk, nu);
        numeric::assign_row(STDutem, k, p.STDuk, nu);
        r.MeanY[k] = p.MeanYk;
        r.STDy[k] = p.STDyk;
        const Index Nk = sel.SlSampk.size();
        const TriModels fits = s.lsqfft_tri(k, p, sel);

        // order choice on the simulation errors at the selected samples
        const Index Nini = std::min(kMaxNini, static_cast<Index>(numeric::round_half_even(
                                                   static_cast<double>(Nk) / 10.0)));
        const VectorXd yk = p.yn.col(0);
        const MatrixXd Ud = s.add_dly(k, p.Un);  // the same for the three fits
        const ArxModel* fit[3] = {&fits.m1, &fits.m2, &fits.m3};
        std::vector<Index> rows_y;
        double Errs[3];
        for (int m = 0; m < 3; ++m) {
            s.misosim(*fit[m], Ud, ykh);
            if (m == 0) rows_y = sample_rows(sel.SlSampk, yk.size());
            Errs[m] = fpe_criterion(Nk, nu, kHighOrders[m], error_variance(yk, rows_y, ykh, sel.SlSampk, Nini));
        }
        const ArxModel& chosen = *fit[argmin(Errs)];

        // response, bounds and grades, and the reduction on the linear part of the grid
        const Eigen::MatrixXcd Ghk = s.misofrq(chosen, r.w);
        const UncertGrade ug = s.uncert_grade(k, chosen, Ghk, p, r.w, std::min(Nk, kMaxNbnd), sel);
        const vqcommon::ArmaxModel reduced = s.bj_select(k, chosen, linear_rows(Ghk), p, sel,
                                                         linear_rows(ug.BNDk), r.w.head(kLinearPoints));
        store_columns(r.BND, k * nu, nu, ug.BNDk);
        store_columns(r.Gh, k * nu, nu, Ghk.cwiseAbs());
        std::string& grades = r.Grade[static_cast<std::size_t>(k)];
        const std::string& Gradek = ug.Gradek;
        if (Gradek.size() != grades.size() && Gradek.size() != 1)
            numeric::broadcast_input_error({static_cast<Index>(Gradek.size())}, {nu});
        for (std::size_t j = 0; j < grades.size(); ++j) grades[j] = Gradek[Gradek.size() == 1 ? 0 : j];

        // the block of this controlled variable after those before it
        vqcommon::StateSpace block = s.armax2ss(reduced);
        const Index order = block.A.rows();
        if (k == 0) {
            joined = std::move(block);
        } else {
            joined.A = s.tt_ac(joined.A, block.A);
            joined.C = s.tt_ac(joined.C, block.C);
            joined.B = s.tt_bd(joined.B, block.B);
            joined.D = s.tt_bd(joined.D, block.D);
        }
        r.ORDS[static_cast<std::size_t>(k)] = order;
    }

    // one set of input statistics for every block, then engineering units
    if (ny > 1) {
        r.MeanU = numeric::mean_axis0(MeanUtem).transpose();
        r.STDu = numeric::mean_axis0(STDutem).transpose();
    } else {
        r.MeanU = MeanUtem.row(0).transpose();
        r.STDu = STDutem.row(0).transpose();
    }
    vqcommon::StateSpace model = s.unscale(joined, r.STDu, r.STDy, r.ORDS);
    r.A = std::move(model.A);
    r.B = std::move(model.B);
    r.C = std::move(model.C);
    r.D = std::move(model.D);
    r.BND = s.frunscal(r.BND, r.STDu, r.STDy);
    r.Gh = s.frunscal(r.Gh, r.STDu, r.STDy);
    return r;
}

}  // namespace velmorapid::ident
