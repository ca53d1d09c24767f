/*
 * Runs real transforms through FFTW on buffers that an object owns, and recycles those objects by
 * length. Construction allocates both buffers and plans both directions on them; the caller then
 * fills one buffer and a transform executes the matching plan. A pooled handle takes an idle
 * object of its length or builds one, and gives it back on destruction, so its buffers may still
 * hold an earlier user's values and must be filled first.
 */
#include "numeric/fft.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <limits>
#include <new>

#include <fftw3.h>

#include "errors.hpp"

namespace velmorapid::numeric {

namespace {

// A transform length as the plans take it (an int), checked before anything is allocated.
int plan_length(Eigen::Index n) {
    if (n < 1) throw ValueError("Invalid number of FFT data points (" + std::to_string(n) + ") specified.");
    // Checked before the cast, which would otherwise narrow a length above INT_MAX to a wrong
    // value.
    if (n > std::numeric_limits<int>::max()) throw MemoryError("FFT length too large");
    return static_cast<int>(n);
}

}  // namespace

void FftwFree::operator()(std::complex<double>* p) const noexcept { fftw_free(p); }

AlignedComplex alloc_aligned_complex(Eigen::Index n) {
    if (n < 0 || n > (Eigen::Index(1) << 40)) throw MemoryError("FFT buffer too large");
    // At least one value is requested, so a null pointer means failure even for n = 0.
    auto* p = reinterpret_cast<std::complex<double>*>(fftw_alloc_complex(static_cast<size_t>(std::max<Eigen::Index>(n, 1))));
    if (!p) throw std::bad_alloc();
    return AlignedComplex(p);
}

BufferedRealFft::BufferedRealFft(Eigen::Index n) : n_(n) {
    const int ni = plan_length(n);
    real_ = fftw_alloc_real(static_cast<size_t>(n));
    spectrum_ = reinterpret_cast<std::complex<double>*>(fftw_alloc_complex(static_cast<size_t>(bins())));
    if (!real_ || !spectrum_) {
        // No destructor runs when a constructor throws, so whatever was obtained is released here;
        // the members start as null, which lets release() handle a half-built object.
        release();
        throw std::bad_alloc();
    }
    auto* c = reinterpret_cast<fftw_complex*>(spectrum_);
    // FFTW_ESTIMATE plans without touching the buffers.
    r2c_ = fftw_plan_dft_r2c_1d(ni, real_, c, FFTW_ESTIMATE);
    c2r_ = fftw_plan_dft_c2r_1d(ni, c, real_, FFTW_ESTIMATE);
    if (!r2c_ || !c2r_) {
        release();
        throw MemoryError("FFT plan could not be made");
    }
}

BufferedRealFft::~BufferedRealFft() { release(); }

void BufferedRealFft::release() noexcept {
    if (r2c_) fftw_destroy_plan(static_cast<fftw_plan>(r2c_));
    if (c2r_) fftw_destroy_plan(static_cast<fftw_plan>(c2r_));
    fftw_free(real_);
    fftw_free(spectrum_);
    r2c_ = c2r_ = nullptr;
    real_ = nullptr;
    spectrum_ = nullptr;
}

void BufferedRealFft::forward() { fftw_execute(static_cast<fftw_plan>(r2c_)); }

void BufferedRealFft::forward(std::complex<double>* out) {
    auto* o = reinterpret_cast<fftw_complex*>(out);
    // FFTW runs a plan on another array only if it is aligned like the planned one. Otherwise the
    // bins go through spectrum_, whose contents are then overwritten.
    if (fftw_alignment_of(reinterpret_cast<double*>(out)) ==
        fftw_alignment_of(reinterpret_cast<double*>(spectrum_))) {
        fftw_execute_dft_r2c(static_cast<fftw_plan>(r2c_), real_, o);  // r2c leaves its input alone
    } else {
        forward();
        std::memcpy(out, spectrum_, sizeof(std::complex<double>) * static_cast<size_t>(bins()));
    }
}
void BufferedRealFft::inverse() { fftw_execute(static_cast<fftw_plan>(c2r_)); }

namespace {

struct PlanPool {
    std::mutex mutex;
    std::deque<std::unique_ptr<BufferedRealFft>> idle;  // the most recently returned last
};

PlanPool& plan_pool() {
    static PlanPool* pool = new PlanPool;  // never destroyed: plans may be returned during exit
    return *pool;
}

}  // namespace

PooledRealFft::PooledRealFft(Eigen::Index n) {
    PlanPool& pool = plan_pool();
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        for (auto it = pool.idle.rbegin(); it != pool.idle.rend(); ++it)
            if ((*it)->size() == n) {
                fft_ = std::move(*it);
                // base() of a reverse iterator points one element past it, hence the step by one
                // to erase the entry just emptied.
                pool.idle.erase(std::next(it).base());
                return;
            }
    }
    fft_ = std::make_unique<BufferedRealFft>(n);
}

PooledRealFft::~PooledRealFft() {
    if (!fft_) return;  // moved from
    PlanPool& pool = plan_pool();
    const std::lock_guard<std::mutex> lock(pool.mutex);
    pool.idle.push_back(std::move(fft_));
    // The front is the longest idle: a ninth plan pushes that one out, not the one just returned.
    if (pool.idle.size() > kIdlePlans) pool.idle.pop_front();
}

Eigen::Index next_pow2(Eigen::Index n) {
    // For n = 5, p runs 1, 2, 4, 8; n <= 1 gives 1.
    Eigen::Index p = 1;
    while (p < n) p <<= 1;
    return p;
}

}  // namespace velmorapid::numeric
