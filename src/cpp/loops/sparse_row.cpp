// Run-wise products, sums and filters of delay-padded rows.
#include "loops/sparse_row.hpp"

#include "errors.hpp"
#include "vqcommon/filters.hpp"

#include <algorithm>
#include <array>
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
    Eigen::VectorXd d = Eigen::VectorXd::Zero(size_);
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
    if (x.size_ == 0 || y.size_ == 0)
        throw ValueError(x.size_ == 0 && y.size_ == 0 ? "a cannot be empty"
                                                      : "v cannot be empty");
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

// The denominator of a filter divided by a[0]: lags 1 to 3, kept apart, and the non-zero
// farther lags.
struct Recursion {
    double a1 = 0, a2 = 0, a3 = 0;
    std::vector<Eigen::Index> lag;  // ascending, each >= 4
    std::vector<double> coef;
};

// The layer's rule for every discrete denominator: non-empty, a[0] non-zero and finite.
double checked_lag0(const SparseRow& a) {
    const double a0 = a.lag0();
    vqcommon::require_denominator(a.size() == 0 ? Eigen::VectorXd() : Eigen::VectorXd::Constant(1, a0),
                                  "lfilter");
    return a0;
}

Recursion recursion(const SparseRow& a, double a0, Eigen::Index N) {
    Recursion r;
    double near[4] = {0, 0, 0, 0};
    for (const auto& run : a.runs()) {
        for (Eigen::Index j = 0; j < run.c.size(); ++j) {
            const Eigen::Index k = run.lag + j;
            if (k == 0 || run.c[j] == 0 || k >= N) continue;
            if (k <= 3) {
                near[k] = run.c[j] / a0;
            } else {
                r.lag.push_back(k);
                r.coef.push_back(run.c[j] / a0);
            }
        }
    }
    r.a1 = near[1];
    r.a2 = near[2];
    r.a3 = near[3];
    return r;
}

// W doubles handled as one value: one filter per lane.  Two lanes are one SSE2 register
// (GCC/Clang vector extension), four are two of them; each lane computes exactly what a
// scalar would.
typedef double Pair __attribute__((vector_size(16)));

struct Quad {
    Pair lo, hi;
};
inline Quad operator+(const Quad& x, const Quad& y) { return {x.lo + y.lo, x.hi + y.hi}; }
inline Quad operator-(const Quad& x, const Quad& y) { return {x.lo - y.lo, x.hi - y.hi}; }
inline Quad operator*(double c, const Quad& x) { return {c * x.lo, c * x.hi}; }
inline Quad& operator+=(Quad& x, const Quad& y) { return x = x + y; }

template <std::size_t W>
struct Lanes;
template <>
struct Lanes<1> {
    using type = double;
};
template <>
struct Lanes<2> {
    using type = Pair;
};
template <>
struct Lanes<4> {
    using type = Quad;
};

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

inline double lane(double v, std::size_t) { return v; }
inline double lane(const Pair& v, std::size_t f) { return v[f]; }
inline double lane(const Quad& v, std::size_t f) { return f < 2 ? v.lo[f] : v.hi[f - 2]; }

// The input of the recursion, interleaved by lane: the numerator part sum b[k] x[n-k] of
// each filter, divided by a[0], or for a step its increments from one sample to the next
// (the numerator itself), which end with the last numerator lag.
struct Drive {
    std::vector<double> v;  // samples x W
    Eigen::Index samples = 0;
    bool increments = false;
};

// The recursion of up to W filters over one denominator, side by side, one per lane; the
// outputs go to out[f].  Each output is gathered from the past outputs at the non-zero
// lags only: the far lags in two partial sums, then lags 3, 2 and 1 from registers, so
// that the chain from one sample to the next is one product and one difference.  The past
// outputs live in a ring of R samples written twice, so every lag reads one contiguous
// block without wrapping.
template <std::size_t W, std::size_t... F>
void recurse(const Recursion& r, const Drive& d, const std::array<double*, sizeof...(F)>& out, Eigen::Index N,
             std::index_sequence<F...>) {
    static_assert(sizeof...(F) <= W);  // the spare lanes filter zeros
    using V = typename Lanes<W>::type;
    constexpr std::ptrdiff_t w = W;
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
    const double a1 = r.a1, a2 = r.a2, a3 = r.a3;
    V zero;
    std::memset(&zero, 0, sizeof(V));
    V y1 = zero, y2 = zero, y3 = zero, sum = zero;
    for (Eigen::Index n = 0; n < N; ++n) {
        const Eigen::Index pos = n & mask;
        const double* base = ring.data() + (pos + R) * w;  // base - k w holds y[n - k]
        V s0 = zero, s1 = zero;
        Eigen::Index i = 0;
        for (; i + 2 <= L; i += 2) {
            s0 += c[i] * load<V>(base - bk[i]);
            s1 += c[i + 1] * load<V>(base - bk[i + 1]);
        }
        if (i < L) s0 += c[i] * load<V>(base - bk[i]);
        const V x = n < d.samples ? load<V>(d.v.data() + n * w) : zero;
        sum = d.increments ? sum + x : x;
        const V v = (((sum - (s0 + s1)) - a3 * y3) - a2 * y2) - a1 * y1;
        store(ring.data() + pos * w, v);
        store(ring.data() + (pos + R) * w, v);
        y3 = y2;
        y2 = y1;
        y1 = v;
        ((out[F][n] = lane(v, F)), ...);
    }
}

// The numerator part of a step: the increments of its running sum are the numerator.
template <std::size_t W>
Drive step_drive(const std::vector<const SparseRow*>& b, double a0, Eigen::Index n) {
    Drive d;
    d.increments = true;
    for (const SparseRow* row : b) d.samples = std::max(d.samples, std::min(row->size(), n));
    d.v.assign(static_cast<std::size_t>(d.samples * static_cast<Eigen::Index>(W)), 0.0);
    for (std::size_t f = 0; f < b.size(); ++f)
        for (const auto& run : b[f]->runs())
            for (Eigen::Index j = 0; j < run.c.size() && run.lag + j < d.samples; ++j)
                d.v[(run.lag + j) * W + f] += run.c[j] / a0;
    return d;
}

template <std::size_t F>
std::array<Eigen::VectorXd, F> step_responses(const std::array<const SparseRow*, F>& b, const SparseRow& a,
                                              Eigen::Index n) {
    constexpr std::size_t W = F == 1 ? 1 : F == 2 ? 2 : 4;
    const double a0 = checked_lag0(a);
    std::array<Eigen::VectorXd, F> y;
    std::array<double*, F> out;
    for (std::size_t f = 0; f < F; ++f) {
        y[f].resize(n);
        out[f] = y[f].data();
    }
    recurse<W>(recursion(a, a0, n), step_drive<W>({b.begin(), b.end()}, a0, n), out, n,
               std::make_index_sequence<F>());
    return y;
}

}  // namespace

Eigen::VectorXd lfilter(const SparseRow& b, const SparseRow& a, const Eigen::VectorXd& x) {
    const double a0 = checked_lag0(a);
    const Eigen::Index N = x.size();
    Eigen::VectorXd num = Eigen::VectorXd::Zero(N);
    for (const auto& run : b.runs()) {
        for (Eigen::Index j = 0; j < run.c.size(); ++j) {
            const Eigen::Index k = run.lag + j;
            if (k >= N) break;
            num.tail(N - k) += (run.c[j] / a0) * x.head(N - k);
        }
    }
    Drive d;
    d.v.assign(num.data(), num.data() + N);
    d.samples = N;
    Eigen::VectorXd y(N);
    recurse<1>(recursion(a, a0, N), d, {y.data()}, N, std::make_index_sequence<1>());
    return y;
}

Eigen::VectorXd lfilter_step(const SparseRow& b, const SparseRow& a, Eigen::Index n) {
    return std::move(step_responses<1>({&b}, a, n)[0]);
}

std::array<Eigen::VectorXd, 2> lfilter_step(const SparseRow& b0, const SparseRow& b1, const SparseRow& a,
                                            Eigen::Index n) {
    return step_responses<2>({&b0, &b1}, a, n);
}

std::array<Eigen::VectorXd, 3> lfilter_step(const SparseRow& b0, const SparseRow& b1, const SparseRow& b2,
                                            const SparseRow& a, Eigen::Index n) {
    return step_responses<3>({&b0, &b1, &b2}, a, n);
}

}  // namespace velmorapid::loops
