#include "numeric/correlate.hpp"

#include <algorithm>
#include <complex>

#include "errors.hpp"

namespace velmorapid::numeric {

using Index = Eigen::Index;
using cplx = std::complex<double>;

BufferedRealFft& CircularCorrelator::plan(Index n) {
    for (auto& p : plans_)
        if (p->size() == n) return *p;
    plans_.emplace_back(n);
    return *plans_.back();
}

namespace {

// Bins per column, rounded up to 64 bytes: every column then starts aligned as the plans' own buffers.
Index aligned_stride(Index bins) { return (bins + 3) / 4 * 4; }

}  // namespace

void CircularCorrelator::spectra(std::span<const double* const> x, Index N, Index n) {
    const Index m = static_cast<Index>(x.size());
    if (N < 1 || N > n) throw ValueError("correlation window of the wrong size");
    BufferedRealFft& fft = plan(n);
    const Index stride = aligned_stride(fft.bins());
    if (spectra_size_ < stride * m) {
        spectra_ = alloc_aligned_complex(stride * m);
        spectra_size_ = stride * m;
    }
    double* buf = fft.real();
    for (Index c = 0; c < m; ++c) {  // zero-extended to n samples
        std::copy(x[c], x[c] + N, buf);
        std::fill(buf + N, buf + n, 0.0);
        fft.forward(spectra_.get() + c * stride);
    }
}

Eigen::MatrixXd CircularCorrelator::correlate(std::span<const double* const> x, Index N, Index n, Index K) {
    if (K < 0) throw ValueError("correlation window of the wrong size");
    spectra(x, N, n);
    BufferedRealFft& fft = plan(n);
    const Index m = static_cast<Index>(x.size()), bins = fft.bins();
    using Spectra = Eigen::Map<const Eigen::MatrixXcd, 0, Eigen::OuterStride<>>;
    const Spectra F(spectra_.get(), bins, m, Eigen::OuterStride<>(aligned_stride(bins)));
    Eigen::Map<Eigen::VectorXcd> W(fft.spectrum(), bins);  // the inverse transform's input, overwritten by it
    const double* w = fft.real();

    // c_rs is the inverse DFT of conj(F_r) F_s; the lags -K..K are read circularly.
    const Index width = 2 * K + 1;
    const double inv_n = 1.0 / static_cast<double>(n);
    Eigen::MatrixXd C(width, m * (m + 1) / 2);
    for (Index r = 0; r < m; ++r)
        for (Index s = r; s < m; ++s) {
            W = F.col(r).conjugate().cwiseProduct(F.col(s));
            // A real cross spectrum (an autocorrelation, or channels equal up to sign and a power of two) has
            // an even correlation.  The transform's rounding does not keep it even to the bit, so it is made
            // even here: exactly equal regressors then give exactly equal rows of a normal matrix.
            const bool even = (W.imag().array() == 0.0).all();
            fft.inverse();
            double* out = C.col(pair_index(r, s, m)).data();
            Index j = ((-K) % n + n) % n;  // sample of lag -K
            for (Index i = 0; i < width; ++i) {
                out[i] = inv_n * w[j];
                if (++j == n) j = 0;
            }
            if (even)
                for (Index i = 0; i < K; ++i) out[i] = out[width - 1 - i] = 0.5 * (out[i] + out[width - 1 - i]);
        }
    return C;
}

}  // namespace velmorapid::numeric
