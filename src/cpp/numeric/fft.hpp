// Real FFTs through FFTW with RAII plans (FFTW_ESTIMATE: deterministic, no timing runs).
// Conventions are numpy.fft's: forward unnormalised, n/2 + 1 bins; inverse divided by n.
#pragma once

#include <complex>
#include <memory>

#include <Eigen/Core>

namespace velmorapid::numeric {

class RealFft {
public:
    explicit RealFft(Eigen::Index n);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    Eigen::Index size() const { return n_; }
    Eigen::Index bins() const { return n_ / 2 + 1; }

    // in: n reals (any alignment); out: n/2 + 1 bins.
    void forward(const double* in, std::complex<double>* out) const;
    // in: n/2 + 1 bins (left untouched); out: n reals, divided by n as numpy.fft.irfft.
    void inverse(const std::complex<double>* in, double* out) const;

    Eigen::VectorXcd forward(const Eigen::Ref<const Eigen::VectorXd>& x) const;
    Eigen::VectorXd inverse(const Eigen::Ref<const Eigen::VectorXcd>& X) const;

private:
    void release() noexcept;
    Eigen::Index n_;
    void* r2c_ = nullptr;
    void* c2r_ = nullptr;
    std::complex<double>* scratch_ = nullptr;  // c2r destroys its input
};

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

// The smallest power of two >= n (n >= 1).
Eigen::Index next_pow2(Eigen::Index n);

}  // namespace velmorapid::numeric
