/*
 * Convolves one fixed signal with many coefficient rows by FFT, keeping only the leading samples.
 * The constructor stores the signal's spectrum once; each later call transforms its row,
 * multiplies the spectra and transforms back. Calls overwrite the buffers of the shared transform,
 * so they must not overlap on one object.
 */
#include "numeric/convolve.hpp"

#include <algorithm>
#include <string>

#include "errors.hpp"

namespace velmorapid::numeric {

using Eigen::Index;

namespace {

// A length whose circular convolution holds the first keep samples of the linear one unwrapped.
Index transform_length(Index keep) {
    if (keep < 1) throw ValueError("FixedSignalConvolver: at least one sample must be kept");
    // For keep = 3 the full product has 5 samples, so the length is 8 and nothing wraps round.
    return next_pow2(2 * keep - 1);
}

}  // namespace

FixedSignalConvolver::FixedSignalConvolver(const Eigen::VectorXd& x, Index keep)
    : keep_(keep), fft_(transform_length(keep)),
      X_(alloc_aligned_complex(fft_.bins())) {
    if (keep > x.size())
        throw ValueError("FixedSignalConvolver: " + std::to_string(keep) + " samples kept of a signal of " +
                         std::to_string(x.size()));
    double* r = fft_.real();
    std::copy(x.data(), x.data() + keep, r);
    std::fill(r + keep, r + fft_.size(), 0.0);
    fft_.forward(X_.get());
}

void FixedSignalConvolver::leading(const Eigen::VectorXd& h, Eigen::Ref<Eigen::VectorXd> out) {
    if (out.size() != keep_) throw ValueError("FixedSignalConvolver: the output must hold the samples kept");
    // Coefficients from lag keep_ on cannot reach the kept samples, so they are dropped.
    const Index m = std::min(h.size(), keep_);
    double* r = fft_.real();
    std::copy(h.data(), h.data() + m, r);
    std::fill(r + m, r + fft_.size(), 0.0);
    fft_.forward();
    std::complex<double>* H = fft_.spectrum();
    const std::complex<double>* X = X_.get();
    for (Index k = 0; k < fft_.bins(); ++k) H[k] *= X[k];
    fft_.inverse();
    // The inverse transform is unnormalised, hence the division by its length.
    const double scale = 1.0 / static_cast<double>(fft_.size());
    for (Index t = 0; t < keep_; ++t) out[t] = r[t] * scale;
}

}  // namespace velmorapid::numeric
