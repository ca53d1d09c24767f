#include "ident/lsqfft_core.hpp"

#include <algorithm>
#include <complex>
#include <limits>
#include <string>

#include "errors.hpp"
#include "numeric/correlate.hpp"
#include "numeric/fft.hpp"
#include "numeric/lstsq.hpp"
#include "numeric/lu.hpp"
#include "numeric/pyindex.hpp"

namespace velmorapid::ident {

Index fft_length(Index N) { return numeric::next_pow2(N); }

void output_columns_error(Index cols) {
    // the zero extension of the output is a vertical join with a one-column block of zeros
    throw ValueError("all the input array dimensions except for the concatenation axis must match exactly, but "
                     "along dimension 1, the array at index 0 has size " + std::to_string(cols) +
                     " and the array at index 1 has size 1");
}

Index lags_of_order(Index n) {
    if (n < -1) throw ValueError("negative dimensions are not allowed");
    if (n == -1) throw IndexError("index -1 is out of bounds for axis 0 with size 0");
    if (n >= (Index(1) << 30))
        throw MemoryError("Unable to allocate the normal matrix of order " + std::to_string(n));
    return n + 1;
}

void check_delay(Index d, Index N) {
    if (d < 0) throw ValueError("negative dimensions are not allowed");
    if (d > N) {
        // d zeros joined with the first N - d samples, a slice whose negative end counts from the end
        const Index moved = d + std::max<Index>(0, 2 * N - d);
        throw ValueError("could not broadcast input array from shape (" + std::to_string(moved) +
                         ",) into shape (" + std::to_string(N) + ",)");
    }
}

void delay_shift(Eigen::Ref<Eigen::MatrixXd> U, const DelayList& Delay) {
    const Index N = U.rows();
    for (Index k = 0; k < U.cols(); ++k) {
        const Index d = Delay[k];
        check_delay(d, N);
        if (d == 0) continue;
        auto col = U.col(k);
        for (Index t = N - 1; t >= d; --t) col(t) = col(t - d);
        col.head(d).setZero();
    }
}

RowRange window_rows(Index s1, Index s2, Index skip, Index rows) {
    // Python ints do not overflow; clamp what int64 cannot hold, as slicing would clamp it anyway.
    constexpr Index lo = std::numeric_limits<Index>::min(), hi = std::numeric_limits<Index>::max();
    const Index off = skip - 1;
    const Index start = off > 0 && s1 > hi - off ? hi : off < 0 && s1 < lo - off ? lo : s1 + off;
    const auto s = numeric::slice_indices(start, s2, std::nullopt, rows);
    return {s.start, s.start + s.count};
}

namespace {

[[noreturn]] void rows_mismatch(Index output_rows, Index input_rows) {
    throw ValueError("all the input array dimensions except for the concatenation axis must match exactly, "
                     "but along dimension 0, the array at index 0 has size " + std::to_string(output_rows) +
                     " and the array at index 1 has size " + std::to_string(input_rows));
}

}  // namespace

Index for_each_window(Eigen::MatrixXd& U, const Eigen::MatrixXd& Y, const SegmentList& SlInd, Index skip_first,
                      const DelayList* Delay, const WindowFaults& faults, const WindowFit& fit) {
    Index ksl = 0;
    for (; SlInd.has(ksl); ++ksl) {
        const Segment seg = SlInd[ksl];
        if (faults.at_cut) std::rethrow_exception(faults.at_cut);
        const Index skip = ksl == 0 ? skip_first : 0;
        const RowRange ru = window_rows(seg.first, seg.last, skip, U.rows());
        const RowRange ry = window_rows(seg.first, seg.last, skip, Y.rows());
        const Index Nsl = ry.size();
        auto Usl = U.middleRows(ru.start, ru.size());  // a view into the working copy
        if (Delay) {
            if (ru.size() != Nsl) rows_mismatch(Nsl, ru.size());
            delay_shift(Usl, *Delay);
        }
        if (Nsl == 0 || ru.size() == 0) throw ValueError("invalid number of data points (0) specified");
        if (faults.at_spectra) std::rethrow_exception(faults.at_spectra);
        if (Y.cols() != 1) output_columns_error(Y.cols());
        // the output spectrum is put beside the input spectra
        if (ru.size() != Nsl) rows_mismatch(fft_length(Nsl), fft_length(ru.size()));
        fit(ksl, Y.col(0).segment(ry.start, Nsl), Usl);
    }
    return ksl;
}

void check_window_lags(Index N1, Index nuyt, Index L) {
    if (L < 0) throw ValueError("negative dimensions are not allowed");
    if (L - 1 > 2 * N1) numeric::array_index(-N1 - 1, N1);
    if (L > N1 && N1 > 1)  // a one-sample row broadcasts over the block
        throw ValueError("shape mismatch: value array of shape (" + std::to_string(L) + "," + std::to_string(N1) +
                         ") could not be broadcast to indexing result of shape (" + std::to_string(L) + "," +
                         std::to_string(L) + ")");
    const Index N2 = N1 / 2;
    if ((nuyt * (nuyt + 1) / 2) % 2 == 1 && L > N2) numeric::array_index(L >= N2 + N1 + 2 ? -N1 - 1 : N1, N1);
}

namespace {

Index pair_index(Index r, Index s, Index nd) { return numeric::CircularCorrelator::pair_index(r, s, nd); }

Index mod(Index a, Index m) {
    const Index r = a % m;
    return r < 0 ? r + m : r;
}

}  // namespace

WindowCorrelations::WindowCorrelations(const Eigen::Ref<const Eigen::VectorXd>& y,
                                       const Eigen::Ref<const Eigen::MatrixXd>& U, Index lags,
                                       numeric::CircularCorrelator* correlator)
    : N_(y.size()), N1_(0), nuo_(U.cols()), lags_(lags) {
    if (N_ < 1) throw ValueError("invalid number of data points (" + std::to_string(N_) + ") specified");
    if (U.rows() != N_)
        throw ValueError("all the input array dimensions except for the concatenation axis must match exactly, "
                         "but along dimension 0, the array at index 0 has size " + std::to_string(N_) +
                         " and the array at index 1 has size " + std::to_string(U.rows()));
    if (lags < 1) throw ValueError("at least one lag is needed");
    if (lags > (Index(1) << 30)) throw MemoryError("Unable to allocate the normal matrix of " +
                                                   std::to_string(lags) + " lags per channel");
    N1_ = fft_length(N_);

    // N1 * sum_t x_r[t] x_s[(t + k) mod N1] of the channels r and s, at the lag difference k = a - b of an
    // entry (r at lag a, s at lag b); the FFT's scaling by N1 is exact, N1 being a power of two.
    std::vector<const double*> cols{y.data()};  // both Refs hold contiguous columns
    for (Index c = 0; c < nuo_; ++c) cols.push_back(U.col(c).data());
    numeric::CircularCorrelator own;
    corr_ = (correlator ? *correlator : own).correlate(cols, N_, N1_, lags - 1);
    corr_ *= static_cast<double>(N1_);

    // The pulse entries read the channels near both ends only.
    ends_ = std::min(N_, lags);
    head_.resize(ends_, 1 + nuo_);
    tail_.resize(ends_, 1 + nuo_);
    head_.col(0) = y.head(ends_);
    tail_.col(0) = y.tail(ends_);
    head_.rightCols(nuo_) = U.topRows(ends_);
    tail_.rightCols(nuo_) = U.bottomRows(ends_);
}

double WindowCorrelations::sample(Index c, Index t) const {
    // A pulse entry reads t in [-(L-1), L-1] or [N - (L-1), N + L-1]: modulo N1 that is a sample below L or
    // one of the last L, or the zero extension.
    const Index u = mod(t, N1_);
    if (u >= N_) return 0.0;
    if (u < ends_) return head_(u, c);
    const Index v = u - (N_ - ends_);
    if (v < 0) throw ValueError("sample outside the window's ends");
    return tail_(v, c);
}

double WindowCorrelations::data_entry(Index r, Index a, Index s, Index b) const {
    const Index nd = 1 + nuo_;
    if (r <= s) return corr_(a - b + lags_ - 1, pair_index(r, s, nd));
    return corr_(b - a + lags_ - 1, pair_index(s, r, nd));
}

Index WindowCorrelations::pad_lags(Index L) const {
    if (!padded()) return 0;
    return std::max<Index>(0, std::min(L, N1_ - N_) - pad_first(L));
}

Eigen::MatrixXd WindowCorrelations::normal_matrix(Index L) const {
    if (L < 1 || L > lags_) throw ValueError("lag count outside the window's correlations");
    // Regressors as (kind, channel, lag): data channels 0..nuo, then the pad and the start pulse.
    enum Kind { data, pad, start };
    struct Reg {
        Kind kind;
        Index ch, lag;
    };
    std::vector<Reg> regs;
    const Index P = shared(L);
    regs.reserve(static_cast<std::size_t>(P + transients(L)));
    for (Index c = 0; c <= nuo_; ++c)
        for (Index a = 0; a < L; ++a) regs.push_back({data, c, a});
    for (Index a = pad_first(L); a < pad_first(L) + pad_lags(L); ++a) regs.push_back({pad, 0, a});
    for (Index a = 0; a + 1 < L; ++a) regs.push_back({start, 0, a});

    const double n1 = static_cast<double>(N1_);
    // N1 * sum_t p[t] q[t] of two lagged regressors; a pulse at sample m lagged by a is 1 at m + a only.
    auto entry = [&](const Reg& p, const Reg& q) -> double {
        if (p.kind == data && q.kind == data) return data_entry(p.ch, p.lag, q.ch, q.lag);
        if (p.kind == data || q.kind == data) {
            const Reg& d = p.kind == data ? p : q;
            const Reg& u = p.kind == data ? q : p;
            const Index at = (u.kind == pad ? N_ : 0) + u.lag;  // the pulse's only sample
            return n1 * sample(d.ch, at - d.lag);
        }
        const Index at_p = (p.kind == pad ? N_ : 0) + p.lag;
        const Index at_q = (q.kind == pad ? N_ : 0) + q.lag;
        return mod(at_p - at_q, N1_) == 0 ? n1 : 0.0;
    };

    const Index M = static_cast<Index>(regs.size());
    Eigen::MatrixXd J(M, M);
    for (Index j = 0; j < M; ++j)
        for (Index i = 0; i <= j; ++i) J(i, j) = J(j, i) = entry(regs[i], regs[j]);
    return J;
}

void MergedNormalEquations::add(Eigen::MatrixXd J) {
    if (J.rows() != J.cols() || J.rows() < P_) throw ValueError("window matrix of the wrong size");
    const Index T = J.rows() - P_;
    if (windows_ == 0)
        A_ = J.topLeftCorner(P_, P_);
    else
        A_ += J.topLeftCorner(P_, P_);
    own_.push_back(J.bottomRows(T));
    ++windows_;
}

Index MergedNormalEquations::size() const {
    Index M = P_;
    for (const auto& o : own_) M += o.rows();
    return M;
}

Eigen::MatrixXd MergedNormalEquations::matrix() const {
    const Index M = size();
    Eigen::MatrixXd J = Eigen::MatrixXd::Zero(M, M);
    if (windows_ == 0) return J;
    J.topLeftCorner(P_, P_) = A_;
    Index at = P_;
    for (const auto& o : own_) {
        const Index T = o.rows();
        J.block(at, 0, T, P_) = o.leftCols(P_);
        J.block(0, at, P_, T) = o.leftCols(P_).transpose();
        J.block(at, at, T, T) = o.rightCols(T);
        at += T;
    }
    return J;
}

ArxModel solve_arx(const Eigen::MatrixXd& J, Index L, Index nuo, ArxSolve how) {
    const Index M = J.rows();
    if (M != J.cols() || M < (1 + nuo) * L) throw ValueError("normal matrix of the wrong size");
    const Eigen::MatrixXd Jr = J.bottomRightCorner(M - 1, M - 1);
    const Eigen::MatrixXd rhs = -J.col(0).tail(M - 1);
    Eigen::VectorXd x;
    if (how == ArxSolve::lstsq) {
        x = numeric::lstsq(Jr, rhs, numeric::LstsqRule::scipy).x.col(0);
    } else {
        auto r = numeric::lu_solve(Jr, rhs);
        numeric::warn_if_ill_conditioned(r.rcond);
        x = r.x.col(0);
    }
    ArxModel m;
    m.Ap.resize(L);
    m.Ap(0) = 1.0;
    m.Ap.tail(L - 1) = x.head(L - 1);
    m.Bp.resize(nuo, L);
    for (Index k = 0; k < nuo; ++k) m.Bp.row(k) = -x.segment(L - 1 + k * L, L).transpose();
    return m;
}

}  // namespace velmorapid::ident
