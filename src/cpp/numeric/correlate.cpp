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
    plans_.push_back(std::make_unique<BufferedRealFft>(n));
    return *plans_.back();
}

Eigen::MatrixXd CircularCorrelator::correlate(std::span<const double* const> x, Index N, Index n, Index K) {
    const Index m = static_cast<Index>(x.size());
    if (N < 1 || N > n || K < 0) throw ValueError("correlation window of the wrong size");
    BufferedRealFft& fft = plan(n);
    const Index bins = fft.bins();
    double* buf = fft.real();
    cplx* spec = fft.spectrum();

    // One spectrum per channel, zero-extended to n samples.  Columns start on 64-byte steps, so that each
    // one is aligned as the plan's own buffer.
    const Index stride = (bins + 3) / 4 * 4;
    if (spectra_size_ < stride * m) {
        spectra_ = alloc_aligned_complex(stride * m);
        spectra_size_ = stride * m;
    }
    using Spectra = Eigen::Map<Eigen::MatrixXcd, 0, Eigen::OuterStride<>>;
    Spectra F(spectra_.get(), bins, m, Eigen::OuterStride<>(stride));
    for (Index c = 0; c < m; ++c) {
        std::copy(x[c], x[c] + N, buf);
        std::fill(buf + N, buf + n, 0.0);
        fft.forward(F.col(c).data());
    }

    // c_rs is the inverse DFT of conj(F_r) F_s; the lags -K..K are read circularly.
    const Index width = 2 * K + 1;
    const double inv_n = 1.0 / static_cast<double>(n);
    Eigen::MatrixXd C(width, m * (m + 1) / 2);
    for (Index r = 0; r < m; ++r) {
        for (Index s = r; s < m; ++s) {
            Eigen::Map<Eigen::VectorXcd>(spec, bins) = F.col(r).conjugate().cwiseProduct(F.col(s));
            fft.inverse();
            double* out = C.col(pair_index(r, s, m)).data();
            Index j = ((-K) % n + n) % n;  // sample of lag -K
            for (Index i = 0; i < width; ++i) {
                out[i] = inv_n * buf[j];
                if (++j == n) j = 0;
            }
        }
    }
    return C;
}

}  // namespace velmorapid::numeric
