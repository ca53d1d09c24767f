// Multi-loop closed-loop responses, in the routine's phases: the model split into one
// polynomial model per loop with its dead times and open-loop frequency responses; the
// settings checks of every loop, then the loops' controllers, discretised with a zero-order
// hold; per excited loop the set-point and the load experiment run side by side, sample by
// sample, then the instability test; the robustness curve last.
//
// The simulation runs on the signal arrays themselves, samples before 0 reading as zero.  A
// numerator's dead-time zeros are skipped (SparseRow runs), which changes no value while the
// window it spans is finite; a window holding an infinity or NaN is multiplied out in full, so
// that 0 * inf gives NaN as a full-length inner product does.
#include "loops/loopsim_multi.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "errors.hpp"
#include "loops/pid_polynomials.hpp"
#include "loops/sparse_row.hpp"
#include "numeric/npshape.hpp"
#include "numeric/npstats.hpp"
#include "numeric/pyindex.hpp"
#include "numeric/rounding.hpp"
#include "numeric/zeros.hpp"

namespace velmorapid::loops {
namespace {

using Eigen::Index;
using Eigen::MatrixXcd;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using RowMatrixXd = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using numeric::shape_text;
using numeric::zeros;

constexpr Index N = kResponseSamples;

[[noreturn]] void misfit(const std::string& from, const std::string& into) {
    throw ValueError("could not broadcast input array from shape " + from + " into shape " + into);
}

Index checked_add(Index a, Index b) {
    Index s = 0;
    if (__builtin_add_overflow(a, b, &s)) throw ValueError("Maximum allowed dimension exceeded");
    return s;
}

// --- the model split ----------------------------------------------------------------------

// Each loop's model: its denominator and its numerator rows from every loop's controller
// output, dead times included, dense (row c*ny + j, lag 0 first) and as runs.
struct Plant {
    Index ny = 0, ORDmax = 0, L = 0;  // L = ORDmax + 1 + Delaymax, the width of every numerator
    std::vector<Index> n;             // the order of each loop's model
    MatrixXd Apoly;                   // ny x (ORDmax + 1)
    RowMatrixXd Bpoly;                // ny^2 x L
    std::vector<SparseRow> num;       // ny^2: the rows of Bpoly without their dead-time zeros
    bool dense = false;               // a numerator coefficient is not finite: every product counts
};

// max(0, round((1/Ts) Delayc)) element by element, half to even, NaN kept.
MatrixXd dead_times(const MatrixXd& Delayc, double Ts_reciprocal) {
    MatrixXd D(Delayc.rows(), Delayc.cols());
    for (Index j = 0; j < D.cols(); ++j)
        for (Index i = 0; i < D.rows(); ++i) {
            const double r = numeric::round_half_even(Ts_reciprocal * Delayc(i, j));
            D(i, j) = std::isnan(r) ? r : std::max(0.0, r);
        }
    return D;
}

// ORDS[k] and Delay[k, j] with NumPy's IndexError (k and j are never negative here).
Index ords_at(const MultiLoopInputs& in, Index k) {
    const std::int64_t i = numeric::array_index(k, static_cast<std::int64_t>(in.ORDS.size()));
    return static_cast<Index>(in.ORDS[static_cast<std::size_t>(i)]);
}

double delay_at(const MatrixXd& Delay, Index k, Index j) {
    const Index row = numeric::array_index(k, Delay.rows());  // the row's check comes first
    return Delay(row, numeric::array_index(j, Delay.cols(), 1));
}

Plant split(const MultiLoopInputs& in, MultiLoopServices& s, FrMatrix& FRQ_nyxny) {
    const Index ny = in.ny;
    const MatrixXd Delay = dead_times(in.Delayc, in.Ts_reciprocal);
    if (in.ORDS.empty()) throw ValueError(numeric::kEmptyMaximum);
    if (in.Delayc_ndim < 2)
        throw IndexError("too many indices for array: array is " + std::to_string(in.Delayc_ndim) +
                         "-dimensional, but 2 were indexed");
    const Index delaymax = numeric::to_int64(
        numeric::max_all(Delay.topLeftCorner(std::min(Delay.rows(), ny), std::min(Delay.cols(), ny))));
    if (!in.ORDS_integral) throw TypeError("'numpy.float64' object cannot be interpreted as an integer");

    Plant p;
    p.ny = ny;
    p.ORDmax = *std::max_element(in.ORDS.begin(), in.ORDS.end());
    p.L = checked_add(checked_add(p.ORDmax, 1), delaymax);
    p.Apoly = zeros<MatrixXd>(ny, checked_add(p.ORDmax, 1));
    Index rows = 0;
    if (__builtin_mul_overflow(ny, ny, &rows)) throw ValueError("Maximum allowed dimension exceeded");
    p.Bpoly = zeros<RowMatrixXd>(rows, p.L);
    FRQ_nyxny = zeros<FrMatrix>(in.Nw, rows);
    p.n.resize(static_cast<std::size_t>(ny));
    p.num.resize(static_cast<std::size_t>(rows));

    for (Index k = 0; k < ny; ++k) {
        const LoopArmax m = s.loop_model(k);
        MatrixXd Bpolyk = zeros<MatrixXd>(ny, p.L);
        std::vector<Index> start(static_cast<std::size_t>(ny));
        for (Index j = 0; j < ny; ++j) {
            start[j] = static_cast<Index>(delay_at(Delay, k, j));
            const Index nk = ords_at(in, k);
            numeric::array_index(j, m.B.rows());  // m.B[j]
            if (nk < 0 || m.B.cols() != nk + 1)
                misfit(shape_text({m.B.cols()}), shape_text({std::max<Index>(nk + 1, 0)}));
            Bpolyk.row(j).segment(start[j], nk + 1) = m.B.row(j);
        }
        const MatrixXcd G = s.misofrq(k, m.A, Bpolyk);
        if (G.rows() != in.Nw || G.cols() != ny) misfit(shape_text({G.rows(), G.cols()}), shape_text({in.Nw, ny}));
        FRQ_nyxny.middleCols(k * ny, ny) = G;
        const Index nk = ords_at(in, k);
        if (m.A.size() != nk + 1) misfit(shape_text({m.A.size()}), shape_text({nk + 1}));
        p.Apoly.row(k).head(nk + 1) = m.A.transpose();
        p.Bpoly.middleRows(k * ny, ny) = Bpolyk;
        p.n[k] = nk;
        for (Index j = 0; j < ny; ++j) p.num[k * ny + j] = SparseRow::delayed(m.B.row(j).transpose(), start[j]);
    }
    p.dense = !p.Bpoly.allFinite();
    return p;
}

// --- the controllers ------------------------------------------------------------------------

// Row j: denominator R, set-point numerator T and feedback numerator S of loop j, lag 0 first.
struct Controllers {
    MatrixXd Rcd, Tcd, Scd;  // ny x 4
};

void store_row(MatrixXd& table, Index k, const VectorXd& row) {
    if (row.size() > table.cols()) misfit(shape_text({row.size()}), shape_text({table.cols()}));
    table.row(k).head(row.size()) = row.transpose();
}

// The first failing check of the settings of the loops, in loop order, or nullptr; each
// setting is read when its check comes.
const char* settings_fault(Index ny, MultiLoopServices& s) {
    for (Index k = 0; k < ny; ++k)
        if (const char* fault = pid_settings_fault_read([&s, k](int i) { return s.setting(k, i); })) return fault;
    return nullptr;
}

Controllers controllers(Index ny, MultiLoopServices& s) {
    Controllers c{MatrixXd::Zero(ny, 4), MatrixXd::Zero(ny, 4), MatrixXd::Zero(ny, 4)};
    for (Index k = 0; k < ny; ++k) {
        const double K = s.setting(k, 0), Ti = s.setting(k, 1), Td = s.setting(k, 2);
        const std::string Type = s.type(k);
        const double SPLLAG = pid_type_uses_spllag(Type) ? s.spllag() : 0.0;
        const PidPolynomials pid = pid_polynomials(K, Ti, Td, Type, SPLLAG, kFoxIntTdFactorFfwd, kUnknownPidTypeFfwd,
                                                   SettingsDivision::NumpyScalar);
        VectorXd R, T, S;
        if (const auto* one = std::get_if<OneDofPid>(&pid)) {
            // the controller of the error in the three-row form: T = S
            vqcommon::DiscreteTF d = s.c2dm2(one->Bcpid, one->Acpid);
            R = std::move(d.a);
            T = d.b;
            S = std::move(d.b);
        } else {
            const auto& two = std::get<TwoDofPid>(pid);
            vqcommon::DiscreteTF t = s.c2dm2(two.Tc, two.Rc);
            vqcommon::DiscreteTF f = s.c2dm2(two.Sc, two.Rc);  // its denominator is not used
            R = std::move(t.a);
            T = std::move(t.b);
            S = std::move(f.b);
        }
        store_row(c.Rcd, k, R);
        store_row(c.Tcd, k, T);
        store_row(c.Scd, k, S);
    }
    return c;
}

// --- one experiment -------------------------------------------------------------------------

// The signals of the experiment that steps loop k: the set-point run (Ysp, Usp) and the load
// run (Yld, Uld, and Vld = Uld + the load, the process input), N x ny, column j loop j.
struct Experiment {
    MatrixXd Ysp, Usp, Yld, Uld, Vld;
    Experiment(Index ny, Index k)
        : Ysp(zeros<MatrixXd>(N, ny)), Usp(zeros<MatrixXd>(N, ny)), Yld(zeros<MatrixXd>(N, ny)),
          Uld(zeros<MatrixXd>(N, ny)), Vld(zeros<MatrixXd>(N, ny)) {
        Vld.col(k).setOnes();  // the unit load step, before any controller output is added
    }
};

inline double at(const double* x, Index t) { return t >= 0 ? x[t] : 0.0; }

// sum_i a[i] x(t - 1 - i), the lagged outputs against coefficients of lags 1, 2, ...
double lagged(const VectorXd& a, const double* x, Index t) {
    double acc = 0.0;
    for (Index i = 0; i < a.size(); ++i) acc += a[i] * at(x, t - 1 - i);
    return acc;
}

// sum_l b[l] x(t - l) over the runs of b only.
double sparse_dot(const SparseRow& b, const double* x, Index t) {
    double acc = 0.0;
    for (const SparseRow::Run& run : b.runs()) {
        const Index last = std::min<Index>(run.lag + run.c.size() - 1, t);
        for (Index l = run.lag; l <= last; ++l) acc += run.c[l - run.lag] * x[t - l];
    }
    return acc;
}

// The same over all L coefficients, the samples before 0 included as zeros.
double dense_dot(const double* b, Index L, const double* x, Index t) {
    double acc = 0.0;
    for (Index l = 0; l < L; ++l) acc += b[l] * at(x, t - l);
    return acc;
}

// The autoregressive coefficients of lags 1 .. of loop c: a_c1 .. a_cn, or those of the
// denominator times 1 - q^-1 (n + 1 of them) for an integrating variable.
VectorXd autoregression(const Plant& p, Index c, CvKind kind) {
    const Index n = p.n[c];
    if (kind == CvKind::SelfRegulating) return p.Apoly.row(c).segment(1, n).transpose();
    if (kind == CvKind::Other) return VectorXd();
    VectorXd a(n + 1);
    for (Index i = 1; i <= n + 1; ++i) a[i - 1] = (i <= p.ORDmax ? p.Apoly(c, i) : 0.0) - p.Apoly(c, i - 1);
    return a;
}

void simulate(const Plant& p, const Controllers& ctl, const std::vector<CvKind>& kinds, Index k, Experiment& e) {
    const Index ny = p.ny, L = p.L;
    std::vector<VectorXd> ar(static_cast<std::size_t>(ny));
    for (Index c = 0; c < ny; ++c) ar[c] = autoregression(p, c, kinds[c]);
    // The last sample at which each loop's input was not finite, in either run.
    constexpr Index never = std::numeric_limits<Index>::min() / 2;
    std::vector<Index> bad_sp(static_cast<std::size_t>(ny), never), bad_ld(static_cast<std::size_t>(ny), never);

    for (Index t = 0; t < N; ++t) {
        // Outputs: the inputs of sample t are not computed yet and read as zero (the load of
        // sample t is in Vld already).
        for (Index c = 0; c < ny; ++c) {
            const bool regress = kinds[c] != CvKind::Other;
            double y = regress ? -lagged(ar[c], e.Ysp.col(c).data(), t) : 0.0;
            double yl = regress ? -lagged(ar[c], e.Yld.col(c).data(), t) : 0.0;
            for (Index j = 0; j < ny; ++j) {
                const Index row = c * ny + j;
                const SparseRow& b = p.num[row];
                const double* bd = p.Bpoly.row(row).data();
                const double* u = e.Usp.col(j).data();
                const double* v = e.Vld.col(j).data();
                y += p.dense || t - bad_sp[j] < L ? dense_dot(bd, L, u, t) : sparse_dot(b, u, t);
                yl += p.dense || t - bad_ld[j] < L ? dense_dot(bd, L, v, t) : sparse_dot(b, v, t);
            }
            e.Ysp(t, c) = y;
            e.Yld(t, c) = yl;
        }
        // Controllers: loop j sees only its own set point and controlled variable; the lag-0
        // coefficient of its denominator is taken as 1.
        for (Index j = 0; j < ny; ++j) {
            const double R1 = ctl.Rcd(j, 1), R2 = ctl.Rcd(j, 2), R3 = ctl.Rcd(j, 3);
            const double T0 = ctl.Tcd(j, 0), T1 = ctl.Tcd(j, 1), T2 = ctl.Tcd(j, 2), T3 = ctl.Tcd(j, 3);
            const double S0 = ctl.Scd(j, 0), S1 = ctl.Scd(j, 1), S2 = ctl.Scd(j, 2), S3 = ctl.Scd(j, 3);
            const double* u = e.Usp.col(j).data();
            const double* y = e.Ysp.col(j).data();
            const double* ul = e.Uld.col(j).data();
            const double* yl = e.Yld.col(j).data();
            const double step = j == k ? 1.0 : 0.0;  // the set point, and the load, of loop j
            auto sp = [step](Index s) { return s >= 0 ? step : 0.0; };
            const double rs = R1 * at(u, t - 1) + R2 * at(u, t - 2) + R3 * at(u, t - 3);
            const double ts = T0 * sp(t) + T1 * sp(t - 1) + T2 * sp(t - 2) + T3 * sp(t - 3);
            const double ss = S0 * y[t] + S1 * at(y, t - 1) + S2 * at(y, t - 2) + S3 * at(y, t - 3);
            const double usp = (-rs + ts) - ss;
            const double rl = R1 * at(ul, t - 1) + R2 * at(ul, t - 2) + R3 * at(ul, t - 3);
            const double sl = S0 * yl[t] + S1 * at(yl, t - 1) + S2 * at(yl, t - 2) + S3 * at(yl, t - 3);
            const double uld = -rl - sl;
            e.Usp(t, j) = usp;
            e.Uld(t, j) = uld;
            e.Vld(t, j) = uld + step;
            if (!std::isfinite(usp)) bad_sp[j] = t;
            if (!std::isfinite(e.Vld(t, j))) bad_ld[j] = t;
        }
    }
}

void store(MultiLoopResult& r, const Experiment& e, Index k, Index ny) {
    r.Y_sp.middleCols(k * ny, ny) = e.Ysp;
    r.U_sp.middleCols(k * ny, ny) = e.Usp;
    r.Y_load.middleCols(k * ny, ny) = e.Yld;
    r.U_load.middleCols(k * ny, ny) = e.Uld;
}

// --- the robustness curve ---------------------------------------------------------------------

FrMatrix added(const FrMatrix& X, const FrMatrix& Y) {
    if (X.rows() != Y.rows() || X.cols() != Y.cols())
        throw ValueError("operands could not be broadcast together with shapes " +
                         shape_text({X.rows(), X.cols()}) + " " + shape_text({Y.rows(), Y.cols()}) + " ");
    return X + Y;
}

VectorXd robustness(const FrMatrix& FRQ_nyxny, const Controllers& ctl, Index ny, Index nu, MultiLoopServices& s) {
    const FrMatrix FRQ_pid = s.fr_pid(ctl.Scd, ctl.Rcd);
    const FrMatrix FRQ_GC = s.fr_multiply(FRQ_nyxny, ny, ny, FRQ_pid, ny, ny);
    const FrMatrix IDTY = s.fr_identity(ny);
    const FrMatrix I_plus_GC = added(IDTY, FRQ_GC);
    const FrMatrix FRQ_S = s.fr_inverse(I_plus_GC, ny);
    const FrMatrix FRQ_CS = s.fr_multiply(FRQ_pid, ny, ny, FRQ_S, ny, ny);
    const FrMatrix BNDny2 = s.fr_square(nu, ny);
    const FrMatrix BND_CS = s.fr_multiply(BNDny2, ny, ny, FRQ_CS, ny, ny);
    const FrMatrix EIG_BND_CS = s.fr_eig(BND_CS, ny);
    if (EIG_BND_CS.cols() == 0) throw IndexError("index 0 is out of bounds for axis 1 with size 0");
    return EIG_BND_CS.col(0).cwiseAbs();
}

}  // namespace

MultiLoopResult loopsim_multi(const MultiLoopInputs& in, MultiLoopServices& s) {
    const Index ny = in.ny;
    MultiLoopResult r;
    FrMatrix FRQ_nyxny;
    const Plant p = split(in, s, FRQ_nyxny);

    if (const char* fault = settings_fault(ny, s)) {
        r.exit = MultiLoopResult::Exit::Settings;
        r.Message = fault;
        return r;
    }
    const Controllers ctl = controllers(ny, s);

    const Index cols = ny * ny;
    r.Y_sp = zeros<MatrixXd>(N, cols);
    r.U_sp = zeros<MatrixXd>(N, cols);
    r.Y_load = zeros<MatrixXd>(N, cols);
    r.U_load = zeros<MatrixXd>(N, cols);
    for (Index k = 0; k < ny; ++k) {
        Experiment e(ny, k);
        try {
            std::vector<CvKind> kinds(static_cast<std::size_t>(ny));
            for (Index c = 0; c < ny; ++c) kinds[c] = s.cv_int(c);
            simulate(p, ctl, kinds, k, e);
            for (Index j = 0; j < ny; ++j) {
                const Index IndTem = first_unstable(e.Ysp.col(j));
                if (IndTem < 0) continue;
                // hold column j of all four signals from that sample on
                for (MatrixXd* x : {&e.Ysp, &e.Usp, &e.Yld, &e.Uld})
                    x->col(j).tail(N - IndTem).setConstant((*x)(IndTem, j));
                store(r, e, k, ny);
                r.exit = MultiLoopResult::Exit::Unstable;
                r.Message = kUnstableMessage;
                return r;
            }
            store(r, e, k, ny);
        } catch (...) {
            r.Message = kMultiLoopFailed;
            s.experiment_failed(std::current_exception());
        }
    }

    r.Robust = robustness(FRQ_nyxny, ctl, ny, in.nu, s);
    return r;
}

}  // namespace velmorapid::loops
