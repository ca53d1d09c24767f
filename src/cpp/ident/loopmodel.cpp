// Single-loop identification in the order of its stages: the front (screening, segments, dead time,
// plantmodel, the cut to the logarithmic grid, reduce_ct), the model forms (s-domain, tuning and
// first-order rows, the first-order model's response and bound), the simulations on the logged OP, and
// the fit errors with the level shift and the integrating scaling.  Arithmetic on model rows follows
// NumPy's: a reciprocal formed first, then the products, with NumPy's warnings.
#include "ident/loopmodel.hpp"

#include <cmath>
#include <initializer_list>
#include <string>

#include "errors.hpp"
#include "numeric/npshape.hpp"
#include "numeric/npstats.hpp"
#include "numeric/pyindex.hpp"
#include "numeric/rounding.hpp"

namespace velmorapid::ident {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// Rows first:end of M and entries first:end of v, by the host's slicing rules.
MatrixXd row_slice(const MatrixXd& M, Index first, Index end) {
    const numeric::SliceRange s = numeric::slice_indices(first, end, std::nullopt, M.rows());
    return M.middleRows(s.start, s.count);
}

VectorXd entry_slice(const VectorXd& v, Index first, Index end) {
    const numeric::SliceRange s = numeric::slice_indices(first, end, std::nullopt, v.size());
    return v.segment(s.start, s.count);
}

double entry(const VectorXd& v, Index k) { return v[numeric::array_index(k, v.size())]; }

// (1 / a) * [x...]: the reciprocal of a first (`op` names the division for NumPy's warning), then the
// products.
VectorXd scaled(double a, const VectorXd& x, const char* op) {
    numeric::FpFlags flags;
    const double r = 1.0 / a;
    flags.division(1.0, a, r);
    flags.warn(op);
    VectorXd out(x.size());
    for (Index k = 0; k < x.size(); ++k) {
        out[k] = r * x[k];
        flags.arith(r, x[k], out[k]);
    }
    flags.warn("multiply");
    return out;
}

VectorXd scaled(double a, std::initializer_list<double> x) {
    VectorXd v(static_cast<Index>(x.size()));
    Index k = 0;
    for (double xi : x) v[k++] = xi;
    return scaled(a, v, "divide");
}

// M * r in place (a matrix or a row), with NumPy's warnings for the product.
void scale_in_place(Eigen::Ref<MatrixXd> M, double r) {
    numeric::FpFlags flags;
    for (Index j = 0; j < M.cols(); ++j)
        for (Index i = 0; i < M.rows(); ++i) {
            const double x = M(i, j);
            M(i, j) = x * r;
            flags.arith(x, r, M(i, j));
        }
    flags.warn("multiply");
}

// a op b with NumPy's broadcasting of a single column against several.
template <class Op>
MatrixXd broadcast(const MatrixXd& a, const MatrixXd& b, Op op) {
    const bool rows_fit = a.rows() == b.rows() || a.rows() == 1 || b.rows() == 1;
    const bool cols_fit = a.cols() == b.cols() || a.cols() == 1 || b.cols() == 1;
    if (!rows_fit || !cols_fit) numeric::broadcast_operands_error({a.rows(), a.cols()}, {b.rows(), b.cols()});
    const Index R = std::max(a.rows(), b.rows()), C = std::max(a.cols(), b.cols());
    MatrixXd out(R, C);
    for (Index j = 0; j < C; ++j)
        for (Index i = 0; i < R; ++i)
            out(i, j) = op(a(a.rows() == 1 ? 0 : i, a.cols() == 1 ? 0 : j), b(b.rows() == 1 ? 0 : i, b.cols() == 1 ? 0 : j));
    return out;
}

// M[idx] for 0-based row numbers, with NumPy's index rules.
MatrixXd rows_at(const MatrixXd& M, const std::vector<std::int64_t>& idx) {
    MatrixXd out(static_cast<Index>(idx.size()), M.cols());
    for (std::size_t k = 0; k < idx.size(); ++k)
        out.row(static_cast<Index>(k)) = M.row(numeric::array_index(idx[k], M.rows()));
    return out;
}

// x - mean(x[1:Ntem]) over all elements of those rows.
void remove_level(MatrixXd& x, Index Ntem) {
    const double level = numeric::mean_all(numeric::c_order(row_slice(x, 1, Ntem)));
    x = numeric::subtract_scalar(x, level);
}

// hipass(x - x[1]): the second sample taken from every row first.
MatrixXd high_passed(const MatrixXd& x, LoopModelServices& s) {
    const Index r = numeric::array_index(1, x.rows());
    return s.hipass(numeric::subtract_row(x, x.row(r)));
}

// (100 var(e[59:])) / var(yf[59:]).
double fit_error(const MatrixXd& e, const MatrixXd& yf) {
    const double ve = numeric::var_all(numeric::c_order(row_slice(e, kUnscoredSamples, e.rows())), 0);
    const double vy = numeric::var_all(numeric::c_order(row_slice(yf, kUnscoredSamples, yf.rows())), 0);
    return numeric::scalar_divide(100.0 * ve, vy);
}

// (Yh - mean(Yh[sel])) + mean(Y[sel]).
MatrixXd level_shifted(const MatrixXd& Yh, const MatrixXd& Y, const std::vector<std::int64_t>& sel) {
    const MatrixXd centred = numeric::subtract_scalar(Yh, numeric::mean_all(numeric::c_order(rows_at(Yh, sel))));
    return (centred.array() + numeric::mean_all(numeric::c_order(rows_at(Y, sel)))).matrix();
}

// The s-domain, tuning and first-order rows, the first-order model's response and its bound; returns the
// zero-order hold of the first-order model, which the simulations filter with.
vqcommon::DiscreteTF model_forms(const LoopReduction& red, LoopModel& m, LoopModelServices& s) {
    m.Delayc = s.dead_time_out();

    if (red.ORDER == 1) {
        m.Apc = scaled(red.Ac1, {1.0, red.Ac1});
        m.Bpc = scaled(red.Ac1, {0.0, red.Bc1});
    } else if (red.ORDER == 2) {
        m.Apc = scaled(red.Ac2, {1.0, red.Ac1, red.Ac2});
        m.Bpc = scaled(red.Ac2, {0.0, red.Bc1, red.Bc2});
    } else {
        throw ValueError(kNoLoopOrder);
    }

    VectorXd Apc_tn = red.DENc_tn, Bpc_tn = red.NUMc_tn;
    if (entry(Apc_tn, 2) == 0) Apc_tn = Apc_tn.head(2).eval();
    if (entry(Bpc_tn, 2) == 0) Bpc_tn = Bpc_tn.head(2).eval();
    const double last = Apc_tn[Apc_tn.size() - 1];
    m.Apc_tn = scaled(last, Apc_tn, "scalar divide");
    m.Bpc_tn = scaled(last, Bpc_tn, "scalar divide");

    m.Apc1 = scaled(red.Ac1_1, {1.0, red.Ac1_1});
    m.Bpc1 = scaled(red.Ac1_1, {0.0, red.Bc1_1});
    const vqcommon::DiscreteTF d1 = s.c2dm2(m.Bpc1, m.Apc1);
    m.FRQ1 = s.misofrq(d1.a, d1.b).cwiseAbs();
    const vqcommon::DiscreteTF d = s.c2dm2(m.Bpc, m.Apc);
    const Eigen::MatrixXcd G = s.misofrq(d.a, d.b);
    const Eigen::MatrixXcd G1 = s.misofrq(d1.a, d1.b);
    if (G.rows() != G1.rows() || G.cols() != G1.cols())
        throw ValueError("loopmodel: the two responses of misofrq differ in shape");
    m.BND1 = broadcast(m.BND, MatrixXd((G - G1).cwiseAbs()), [](double x, double y) { return x + y; });
    return d1;
}

struct Simulations {
    MatrixXd yf, Yh, Yh1, Yfh, Yfh1, Y;
    std::vector<std::int64_t> sel;  // the selected samples, 0-based
};

// Both models driven by the level-free OP and by the high-passed OP (integrated for an integrating loop).
Simulations simulations(const vqcommon::DiscreteTF& d1, LoopModelServices& s) {
    Simulations sim;
    MatrixXd u = s.op();
    MatrixXd y = s.pv();
    const Index N = u.rows();
    const Index Nini = static_cast<Index>(numeric::round_half_even(static_cast<double>(N) / 15.0));
    const Index Ntem = s.integrating() ? N : Nini;
    remove_level(u, Ntem);
    MatrixXd uf = high_passed(u, s);
    if (s.integrating()) {
        u = numeric::cumsum_axis0(u);
        uf = numeric::cumsum_axis0(uf);
    }
    sim.Y = y;
    remove_level(y, Ntem);
    sim.yf = high_passed(y, s);
    for (std::int64_t k : s.selected_samples(N)) sim.sel.push_back(k - 1);

    sim.Yh = s.simulate(s.delay_by_dead_time(u));
    const Index dlytem = s.first_order_dead_time();
    // c2dm2's model starts with its one sample of hold: the OP is delayed by the rest of the dead time
    sim.Yh1 = vqcommon::lfilter(d1.b, d1.a, s.delay_by(u, dlytem - 1));
    sim.Yfh = s.simulate(s.delay_by_dead_time(uf));
    sim.Yfh1 = vqcommon::lfilter(d1.b, d1.a, s.delay_by(uf, dlytem - 1));
    return sim;
}

void fit_errors(const Simulations& sim, LoopModel& m) {
    const auto minus = [](double x, double y) { return x - y; };
    const MatrixXd yf = rows_at(sim.yf, sim.sel);
    const MatrixXd Err = broadcast(yf, rows_at(sim.Yfh, sim.sel), minus);
    const MatrixXd Err1 = broadcast(yf, rows_at(sim.Yfh1, sim.sel), minus);
    m.Yerror = fit_error(Err, yf);
    m.Yerror1 = fit_error(Err1, yf);
    m.Ysim = level_shifted(sim.Yh, sim.Y, sim.sel);
    m.Ysim1 = level_shifted(sim.Yh1, sim.Y, sim.sel);
}

}  // namespace

LoopModelResult loopmodel(LoopModelServices& s) {
    LoopModelResult out;
    if (s.op_constant()) {
        out.Message = kOpConstant;
        return out;
    }
    if (s.pv_constant()) {
        out.Message = kPvConstant;
        return out;
    }
    if (!s.segments_left()) {
        out.Message = kSlicesTooShort;
        return out;
    }
    if (!s.dead_time()) out.Message = kDelayEstimationFailed;

    const LoopIdentification id = s.plantmodel();
    LoopModel m;
    m.w = entry_slice(id.w, kLoopGridFirst, kLoopGridEnd);
    m.FRQ = row_slice(id.Gh, kLoopGridFirst, kLoopGridEnd);
    m.BND = row_slice(id.BND, kLoopGridFirst, kLoopGridEnd);
    const LoopReduction red = s.reduce_ct();
    m.STP = red.STP;
    m.STP1 = red.STP1;
    m.Grade = s.grade();

    const vqcommon::DiscreteTF d1 = model_forms(red, m, s);
    fit_errors(simulations(d1, s), m);

    if (s.integrating()) {
        scale_in_place(m.Bpc, s.sample_time_reciprocal());
        scale_in_place(m.Bpc_tn, s.sample_time_reciprocal());
        scale_in_place(m.STP, s.sample_time_reciprocal());
        scale_in_place(m.FRQ, s.sample_time_reciprocal());
        scale_in_place(m.BND, s.sample_time_reciprocal());
        scale_in_place(m.Bpc1, s.sample_time_reciprocal());
        scale_in_place(m.STP1, s.sample_time_reciprocal());
    }
    out.model = std::move(m);
    return out;
}

}  // namespace velmorapid::ident
