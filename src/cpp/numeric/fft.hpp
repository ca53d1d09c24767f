// Real FFTs through FFTW with RAII plans (FFTW_ESTIMATE: deterministic, no timing runs).
// Conventions are numpy.fft's: forward unnormalised, n/2 + 1 bins; inverse divided by n.
#pragma once

#include <complex>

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

// The smallest power of two >= n (n >= 1).
Eigen::Index next_pow2(Eigen::Index n);

}  // namespace velmorapid::numeric
