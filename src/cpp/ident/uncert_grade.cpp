// Error bound and grade of uncert_grade.hpp, step by step: the grading weight (sixth-order Butterworth
// low-pass, cut-off 0.1), the residual of the model on the delayed inputs, the selected rows less a start-up
// cut, their spectra and the diagonal of the inverse spectral matrix, the noise spectrum, the data factor,
// the bound, then the grade of every input.
#include "ident/uncert_grade.hpp"

#include <algorithm>
#include <cmath>

#include "errors.hpp"
#include "ident/pretreat.hpp"
#include "numeric/npstats.hpp"
#include "numeric/pyindex.hpp"
#include "numeric/rounding.hpp"
#include "vqcommon/filters.hpp"
#include "vqcommon/freqresp.hpp"
#include "vqcommon/spectra.hpp"

namespace velmorapid::ident {

using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

constexpr Index lag_window = 300;
constexpr Index max_start_cut = 150;

// Rows Nini - 1 .. of the kept rows, Nini = min(round(Ntem / 8), 150): the first Nini - 1 stay out.  A
// selection under five samples (Nini 0) is kept whole.
Index start_cut(Index Ntem) {
    const Index Nini = std::min(static_cast<Index>(numeric::round_half_even(static_cast<double>(Ntem) / 8.0)),
                                max_start_cut);
    return Nini > 0 ? Nini - 1 : 0;
}

// x[i] for the grid indices 0 .. count-1, with NumPy's error for a grid that is too short.
void require_points(Index size, Index count, int axis) {
    if (count > size) numeric::array_index(size, size, axis);
}

}  // namespace

char grade_of(double ratio) {
    if (ratio <= 0.3) return 'A';
    if (ratio <= 0.6) return 'B';
    if (ratio <= 0.99) return 'C';
    if (ratio > 0.99) return 'D';
    return '?';
}

UncertGrade uncert_grade(const VectorXd& Aphk, const MatrixXd& Bphk, const Eigen::MatrixXcd& Ghk, const MatrixXd& U,
                         const VectorXd& Yk, const VectorXd& w, double Nbnd, const std::vector<long>& Delayk,
                         const VectorXi64& SliceSamp, bool integrating) {
    const Index HiOrd = Aphk.size() - 1, nu = U.cols();
    const Index dM = HiOrd * (nu + 1);

    // weighting of the grade
    const vqcommon::DiscreteTF bw = vqcommon::buttfilt(6, 0.1);
    const VectorXd Wght = vqcommon::d_bode2(bw.b, bw.a, w).mag;

    // residual over the whole record, then the selected rows less the start-up cut
    const VectorXd Eh = vqcommon::arxpe(Aphk, Bphk, vqcommon::add_dly(U, Delayk), Yk);
    const std::vector<Index> rows = sample_rows(SliceSamp, U.rows());  // Eh has the rows of U
    const Index Ntem = static_cast<Index>(rows.size());
    const Index cut = start_cut(Ntem);
    MatrixXd X(Ntem - cut, nu + 1);
    for (Index i = cut; i < Ntem; ++i) {
        X.row(i - cut).head(nu) = U.row(rows[static_cast<std::size_t>(i)]);
        X(i - cut, nu) = Eh[rows[static_cast<std::size_t>(i)]];
    }

    // spectra of the inputs and the residual: the diagonal of the inverse spectral matrix
    const MatrixXd invFIued = vqcommon::fiinvdia(vqcommon::crsspct(X, lag_window, w, "P"), nu + 1).cwiseAbs();

    // noise spectrum |1/A|^2 lam, lam the residual variance (ddof 1) from row HiOrd - 1 of the kept rows
    VectorXd one = VectorXd::Zero(HiOrd + 1);
    one[0] = 1.0;
    const VectorXd Atf = vqcommon::d_bode2(one, Aphk, w).mag;
    const auto tail = numeric::slice_indices(HiOrd - 1, std::nullopt, std::nullopt, X.rows());
    const double lam = numeric::var_all(X.col(nu).segment(tail.start, tail.count), 1);
    const VectorXd FIv = Atf.array().square() * lam;

    // data factor
    if (Nbnd == 0.0) throw ZeroDivisionError("division by zero");
    const double dMd = static_cast<double>(dM);
    if (Nbnd - dMd == 0.0) throw ZeroDivisionError("float division by zero");
    const double nN_ratio = static_cast<double>(HiOrd) / Nbnd * (Nbnd + dMd) / (Nbnd - dMd);

    UncertGrade r;
    r.BNDk = MatrixXd::Zero(w.size(), nu);
    for (Index j = 0; j < nu; ++j) {
        numeric::FpFlags multiply, root;
        for (Index i = 0; i < w.size(); ++i) {
            const double a = nN_ratio * FIv[i], v = a * invFIued(i, j);
            multiply.arith(nN_ratio, FIv[i], a);
            multiply.arith(a, invFIued(i, j), v);
            const double s = std::sqrt(v);
            root.invalid |= std::isnan(s) && !std::isnan(v);
            r.BNDk(i, j) = 3.0 * s;
        }
        multiply.warn("multiply");
        root.warn("sqrt");
    }

    // grades on the lowest grid points
    const Index points = integrating ? 4 : 10;
    r.Gradek.assign(static_cast<std::size_t>(nu), '?');
    r.nonDk = VectorXd::Ones(nu);
    require_points(Wght.size(), points, 0);
    VectorXd bnd(points), gain(points);
    for (Index j = 0; j < nu; ++j) {
        require_points(Ghk.rows(), points, 0);
        numeric::array_index(j, Ghk.cols(), 1);
        for (Index i = 0; i < points; ++i) {
            const double g = std::abs(Ghk(i, j)), Wght2 = Wght[i] * g;
            bnd[i] = r.BNDk(i, j) * Wght2;
            gain[i] = g * Wght2;
        }
        numeric::FpFlags flags;
        const double num = numeric::reduce_sum(bnd.data(), points, 1, flags);
        const double den = numeric::reduce_sum(gain.data(), points, 1, flags);
        flags.warn("reduce");
        const double ratio = numeric::scalar_divide(num, den);
        r.Gradek[static_cast<std::size_t>(j)] = grade_of(ratio);
        if (r.Gradek[static_cast<std::size_t>(j)] == 'D') r.nonDk[j] = 0.0;
    }
    return r;
}

}  // namespace velmorapid::ident
