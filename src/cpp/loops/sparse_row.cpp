// Run-wise products, sums and filters of delay-padded rows.
#include "loops/sparse_row.hpp"

#include "errors.hpp"
#include "numeric/zeros.hpp"
#include "vqcommon/filters.hpp"
#include "vqcommon/freqresp.hpp"

#include <algorithm>
#include <array>
#include <complex>
#include <cstring>
#include <utility>
#include <string>

namespace velmorapid::loops {
namespace {

// Runs closer than this are joined: filling a short gap with zeros costs less than
// carrying another run.
constexpr Eigen::Index kJoinGap = 2;

}  // namespace

SparseRow::SparseRow(std::vector<Run> runs, Eigen::Index size)
    : runs_(merged(std::move(runs))), size_(size) {}

SparseRow::SparseRow(const Eigen::VectorXd& c) : size_(c.size()) {
    if (c.size() > 0) runs_.push_back({0, c});
}

SparseRow SparseRow::delayed(const Eigen::VectorXd& c, Eigen::Index zeros) {
    SparseRow r(c);
    for (Run& run : r.runs_) run.lag += zeros;
    r.size_ += zeros;
    return r;
}

SparseRow SparseRow::padded(const Eigen::VectorXd& c, Eigen::Index zeros) {
    SparseRow r(c);
    r.size_ += zeros;
    return r;
}

double SparseRow::lag0() const {
    return !runs_.empty() && runs_.front().lag == 0 ? runs_.front().c[0] : 0.0;
}

Eigen::VectorXd SparseRow::dense() const {
    Eigen::VectorXd d = numeric::zeros<Eigen::VectorXd>(size_, 1);  // NumPy's errors for a row beyond memory
    for (const Run& run : runs_) d.segment(run.lag, run.c.size()) = run.c;
    return d;
}

std::vector<SparseRow::Run> SparseRow::merged(std::vector<Run> runs) {
    std::stable_sort(runs.begin(), runs.end(),
                     [](const Run& x, const Run& y) { return x.lag < y.lag; });
    std::vector<Run> out;
    std::size_t i = 0;
    while (i < runs.size()) {
        // Collect the runs that overlap or nearly touch the span begun at runs[i].
        const Eigen::Index begin = runs[i].lag;
        Eigen::Index end = begin + runs[i].c.size();
        std::size_t j = i + 1;
        while (j < runs.size() && runs[j].lag <= end + kJoinGap) {
            end = std::max(end, runs[j].lag + runs[j].c.size());
            ++j;
        }
        if (j == i + 1) {
            out.push_back(std::move(runs[i]));
        } else {
            Run joined{begin, Eigen::VectorXd::Zero(end - begin)};
            for (std::size_t k = i; k < j; ++k)
                joined.c.segment(runs[k].lag - begin, runs[k].c.size()) += runs[k].c;
            out.push_back(std::move(joined));
        }
        i = j;
    }
    return out;
}

SparseRow operator+(const SparseRow& x, const SparseRow& y) {
    if (x.size_ != y.size_)
        throw ValueError("operands could not be broadcast together with shapes (" +
                         std::to_string(x.size_) + ",) (" + std::to_string(y.size_) + ",) ");
    std::vector<SparseRow::Run> runs = x.runs_;
    runs.insert(runs.end(), y.runs_.begin(), y.runs_.end());
    return SparseRow(std::move(runs), x.size_);
}

SparseRow convolve(const SparseRow& x, const SparseRow& y) {
    if (x.size_ == 0 || y.size_ == 0) throw ValueError("convolve: empty coefficient row");
    std::vector<SparseRow::Run> runs;
    runs.reserve(x.runs_.size() * y.runs_.size());
    for (const auto& p : x.runs_) {
        for (const auto& q : y.runs_) {
            const Eigen::Index m = p.c.size(), n = q.c.size();
            Eigen::VectorXd c = Eigen::VectorXd::Zero(m + n - 1);
            for (Eigen::Index i = 0; i < m; ++i) c.segment(i, n) += p.c[i] * q.c;
            runs.push_back({p.lag + q.lag, std::move(c)});
        }
    }
    return SparseRow(std::move(runs), x.size_ + y.size_ - 1);
}

namespace {

// The layer's rule for every discrete denominator: non-empty, a[0] non-zero and finite.
double checked_lag0(const SparseRow& a) {
    const double a0 = a.lag0();
    vqcommon::require_denominator(a.size() == 0 ? Eigen::VectorXd() : Eigen::VectorXd::Constant(1, a0),
                                  "lfilter");
    return a0;
}

// W doubles handled as one value: one filter per lane.  Two lanes are one SSE2 register
// (GCC/Clang vector extension); each lane computes exactly what a scalar would.  Wider
// groups would spill the recursion's registers, so filters run in pairs, and a filter
// alone runs in a pair whose other lane filters zeros (no slower than a scalar loop).
typedef double Pair __attribute__((vector_size(16)));
typedef long long PairMask __attribute__((vector_size(16)));

template <std::size_t W>
struct Lanes;
template <>
struct Lanes<2> {
    using type = Pair;
    using mask = PairMask;
    static mask keep(const double* k) { return PairMask{k[0] != 0 ? -1LL : 0LL, k[1] != 0 ? -1LL : 0LL}; }
};

// v where the mask is set, +0 elsewhere.
inline Pair kept(Pair v, PairMask m) { return (Pair)((PairMask)v & m); }

template <class V>
inline V load(const double* p) {
    V v;
    std::memcpy(&v, p, sizeof(V));
    return v;
}

template <class V>
inline void store(double* p, const V& v) {
    std::memcpy(p, &v, sizeof(V));
}

// The denominators of the lanes divided by their a[0], interleaved by lane: lags 1 to 3
// kept apart, and every farther lag at which some lane has a non-zero coefficient (the
// other lanes hold 0 there).
struct Recursion {
    std::vector<double> a1, a2, a3;  // W each
    std::vector<Eigen::Index> lag;   // ascending, each >= 4
    std::vector<double> coef;        // W per lag
};

Recursion recursion(const std::vector<const SparseRow*>& a, const std::vector<double>& a0, std::size_t W,
                    Eigen::Index N) {
    Recursion r;
    r.a1.assign(W, 0.0);
    r.a2.assign(W, 0.0);
    r.a3.assign(W, 0.0);
    std::vector<std::pair<Eigen::Index, std::size_t>> far;  // (lag, lane) of each far coefficient
    std::vector<double> far_value;
    for (std::size_t f = 0; f < a.size(); ++f) {
        for (const auto& run : a[f]->runs()) {
            for (Eigen::Index j = 0; j < run.c.size(); ++j) {
                const Eigen::Index k = run.lag + j;
                if (k == 0 || run.c[j] == 0 || k >= N) continue;
                const double v = run.c[j] / a0[f];
                if (k == 1) r.a1[f] = v;
                else if (k == 2) r.a2[f] = v;
                else if (k == 3) r.a3[f] = v;
                else {
                    far.push_back({k, f});
                    far_value.push_back(v);
                }
            }
        }
    }
    std::vector<std::size_t> order(far.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return far[x] < far[y]; });
    for (std::size_t i : order) {
        if (r.lag.empty() || r.lag.back() != far[i].first) {
            r.lag.push_back(far[i].first);
            r.coef.resize(r.coef.size() + W, 0.0);
        }
        r.coef[(r.lag.size() - 1) * W + far[i].second] = far_value[i];
    }
    return r;
}

// The input of the recursion, interleaved by lane: the numerator part sum b[k] x[n-k] of
// each filter, divided by its a[0] (keep 0), or for a step its increments from one sample
// to the next, which are the numerator itself and end with its last lag (keep 1).
struct Drive {
    std::vector<double> v;     // samples x W
    std::vector<double> keep;  // W: 1 where v holds increments, 0 where it holds values
    Eigen::Index samples = 0;
};

// The recursion of up to W filters side by side, one per lane; the outputs go to out[f].
// Each output is gathered from the past outputs at the non-zero lags only: the far lags in
// two partial sums, then lags 3, 2 and 1 from registers, so that the chain from one
// sample to the next is one product and one difference.  The past outputs live in a ring
// of R samples written twice, so every lag reads one contiguous block without wrapping.
template <std::size_t W>
void recurse(const Recursion& r, const Drive& d, const std::vector<double*>& out, Eigen::Index N) {
    using V = typename Lanes<W>::type;
    constexpr std::ptrdiff_t w = W;
    const std::size_t F = out.size();  // <= W; the spare lanes filter zeros
    const Eigen::Index L = static_cast<Eigen::Index>(r.lag.size());
    const Eigen::Index P = L ? r.lag.back() : 0;
    Eigen::Index R = 1;
    while (R <= P) R *= 2;
    const Eigen::Index mask = R - 1;
    std::vector<double> ring(static_cast<std::size_t>(2 * R * w), 0.0);
    std::vector<std::ptrdiff_t> back(r.lag.size());
    for (Eigen::Index i = 0; i < L; ++i) back[i] = r.lag[i] * w;
    const std::ptrdiff_t* bk = back.data();
    const double* c = r.coef.data();
    const V a1 = load<V>(r.a1.data()), a2 = load<V>(r.a2.data()), a3 = load<V>(r.a3.data());
    const auto keep = Lanes<W>::keep(d.keep.data());
    V zero;
    std::memset(&zero, 0, sizeof(V));
    V y1 = zero, y2 = zero, y3 = zero, sum = zero;
    double lanes[W];
    for (Eigen::Index n = 0; n < N; ++n) {
        const Eigen::Index pos = n & mask;
        const double* base = ring.data() + (pos + R) * w;  // base - k w holds y[n - k]
        V s0 = zero, s1 = zero;
        Eigen::Index i = 0;
        for (; i + 2 <= L; i += 2) {
            s0 += load<V>(c + i * w) * load<V>(base - bk[i]);
            s1 += load<V>(c + (i + 1) * w) * load<V>(base - bk[i + 1]);
        }
        if (i < L) s0 += load<V>(c + i * w) * load<V>(base - bk[i]);
        const V x = n < d.samples ? load<V>(d.v.data() + n * w) : zero;
        sum = kept(sum, keep) + x;  // the running sum of a step's increments, or the value itself
        const V v = (((sum - (s0 + s1)) - a3 * y3) - a2 * y2) - a1 * y1;
        store(ring.data() + pos * w, v);
        store(ring.data() + (pos + R) * w, v);
        y3 = y2;
        y2 = y1;
        y1 = v;
        store(lanes, v);
        for (std::size_t f = 0; f < F; ++f) out[f][n] = lanes[f];
    }
}

// y[n] = sum over the lags k <= n of (b[k] / a0) x[n - k] for n < N, the lags added in
// ascending order.
void numerator_part(const SparseRow& b, double a0, const double* x, Eigen::Index N, double* y) {
    Eigen::Map<Eigen::VectorXd> out(y, N);
    const Eigen::Map<const Eigen::VectorXd> in(x, N);
    out.setZero();
    for (const auto& run : b.runs()) {
        for (Eigen::Index j = 0; j < run.c.size(); ++j) {
            const Eigen::Index k = run.lag + j;
            if (k >= N) break;
            out.tail(N - k) += (run.c[j] / a0) * in.head(N - k);
        }
    }
}

template <std::size_t W>
void run_lanes(const Filter* filters, std::size_t count, Eigen::Index N, double* const* out) {
    std::vector<const SparseRow*> a;
    std::vector<double> a0;
    for (std::size_t f = 0; f < count; ++f) {
        a.push_back(&filters[f].a);
        a0.push_back(checked_lag0(filters[f].a));
    }
    Drive d;
    d.keep.assign(W, 0.0);
    for (std::size_t f = 0; f < count; ++f)
        d.samples = std::max(d.samples, filters[f].x ? N : std::min(filters[f].b.size(), N));
    d.v.assign(static_cast<std::size_t>(d.samples) * W, 0.0);
    for (std::size_t f = 0; f < count; ++f) {
        const Filter& flt = filters[f];
        if (flt.x) {  // a general input: the numerator part, sum b[k] x[n-k]
            Eigen::VectorXd num(N);
            numerator_part(flt.b, a0[f], flt.x->data(), N, num.data());
            for (Eigen::Index n = 0; n < N; ++n) d.v[n * W + f] = num[n];
        } else {  // the unit step: the increments of the numerator part are the numerator
            d.keep[f] = 1.0;
            for (const auto& run : flt.b.runs())
                for (Eigen::Index j = 0; j < run.c.size() && run.lag + j < d.samples; ++j)
                    d.v[(run.lag + j) * W + f] += run.c[j] / a0[f];
        }
    }
    recurse<W>(recursion(a, a0, W, N), d, std::vector<double*>(out, out + count), N);
}

}  // namespace

Eigen::VectorXcd frequency_response(const SparseRow& p, const Eigen::VectorXd& w) {
    Eigen::VectorXcd r = Eigen::VectorXcd::Zero(w.size());
    for (Eigen::Index i = 0; i < w.size(); ++i) {
        const std::complex<double> zm1 = std::polar(1.0, -w[i]);
        for (const auto& run : p.runs()) {
            const std::complex<double> h = vqcommon::horner(run.c, zm1);
            r[i] += run.lag == 0 ? h : std::polar(1.0, -w[i] * static_cast<double>(run.lag)) * h;
        }
    }
    return r;
}

Eigen::VectorXd fir(const SparseRow& b, const Eigen::VectorXd& x) {
    Eigen::VectorXd y(x.size());
    numerator_part(b, 1.0, x.data(), x.size(), y.data());
    return y;
}

Eigen::VectorXd lfilter(const SparseRow& b, const SparseRow& a, const Eigen::VectorXd& x) {
    return std::move(lfilter({{b, a, &x}}, x.size())[0]);
}

Eigen::VectorXd lfilter_step(const SparseRow& b, const SparseRow& a, Eigen::Index n) {
    return std::move(lfilter({{b, a}}, n)[0]);
}

std::vector<Eigen::VectorXd> lfilter(const std::vector<Filter>& filters, Eigen::Index n) {
    std::vector<Eigen::VectorXd> y(filters.size(), Eigen::VectorXd(n));
    std::vector<double*> out;
    for (auto& v : y) out.push_back(v.data());
    // in pairs; an odd one out takes a pair of its own, its second lane filtering zeros
    for (std::size_t first = 0; first < filters.size(); first += 2)
        run_lanes<2>(filters.data() + first, std::min<std::size_t>(2, filters.size() - first), n,
                     out.data() + first);
    return y;
}

}  // namespace velmorapid::loops
