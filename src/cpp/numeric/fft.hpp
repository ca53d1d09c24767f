// Real FFTs through FFTW with RAII plans (FFTW_ESTIMATE: deterministic, no timing runs).
// Conventions are numpy.fft's: forward unnormalised, n/2 + 1 bins; the inverse is left unnormalised
// (n times numpy.fft.irfft) for the caller to scale once.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>

#include <Eigen/Core>

namespace velmorapid::numeric {

// Complex values in memory aligned as FFTW allocates it (what its SIMD codelets need), freed with it.
struct FftwFree {
    void operator()(std::complex<double>* p) const noexcept;
};
using AlignedComplex = std::unique_ptr<std::complex<double>[], FftwFree>;
AlignedComplex alloc_aligned_complex(Eigen::Index n);

// Real FFTs of one length on two aligned buffers that the object owns: the plans are made on them, so FFTW
// may use its aligned SIMD codelets, and no copies are made around a transform.  forward(): real() -> bins();
// inverse(): bins() -> real(), unnormalised (n times numpy.fft.irfft), overwriting bins().
class BufferedRealFft {
public:
    explicit BufferedRealFft(Eigen::Index n);
    ~BufferedRealFft();
    BufferedRealFft(const BufferedRealFft&) = delete;
    BufferedRealFft& operator=(const BufferedRealFft&) = delete;

    Eigen::Index size() const { return n_; }
    Eigen::Index bins() const { return n_ / 2 + 1; }
    double* real() { return real_; }
    std::complex<double>* spectrum() { return spectrum_; }
    void forward();
    void inverse();
    // forward() with the bins written to `out` instead (no copy where out is aligned like spectrum()).
    void forward(std::complex<double>* out);

private:
    void release() noexcept;
    Eigen::Index n_;
    void* r2c_ = nullptr;
    void* c2r_ = nullptr;
    double* real_ = nullptr;
    std::complex<double>* spectrum_ = nullptr;
};

// A BufferedRealFft of length n held for as long as the handle lives, taken from a process-wide pool of idle
// ones and given back to it: planning costs several transforms, so a plan once made serves the later
// routines that need its length (scipy.fft keeps its plans the same way).  The pool keeps at most
// kIdlePlans idle plans, the most recently returned; it is guarded by a mutex.
class PooledRealFft {
public:
    static constexpr std::size_t kIdlePlans = 8;
    explicit PooledRealFft(Eigen::Index n);
    ~PooledRealFft();
    PooledRealFft(PooledRealFft&&) noexcept = default;
    PooledRealFft& operator=(PooledRealFft&&) noexcept = default;
    BufferedRealFft& operator*() const { return *fft_; }
    BufferedRealFft* operator->() const { return fft_.get(); }

private:
    std::unique_ptr<BufferedRealFft> fft_;
};

// The smallest power of two >= n (n >= 1).
Eigen::Index next_pow2(Eigen::Index n);

}  // namespace velmorapid::numeric
