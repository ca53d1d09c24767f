#include "ident/lsqfft_seg.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "errors.hpp"
#include "numeric/npstats.hpp"
#include "numeric/pyindex.hpp"

namespace velmorapid::ident {

namespace {

constexpr Index Nini = 80;       // samples left out at the start of the first segment

// numpy.std(Y, ddof=1) over all samples, with NumPy's warnings; only whether it is finite matters here.
double sample_std(const Eigen::MatrixXd& Y) {
    using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const RowMajor c = Y;  // C order
    return numeric::std_all(Eigen::Map<const Eigen::VectorXd>(c.data(), c.size()), 1);
}

}  // namespace

ArxModel lsqfft_seg(Eigen::MatrixXd U, Eigen::MatrixXd Y, const SegmentList& SlInd, const ReadAhead<Index>& order,
                    const DelayList* Delay, numeric::RandomSource& rng, const SegDataFaults& faults,
                    numeric::CircularCorrelator* correlator) {
    // The dither: ((0.0 * R) * 0.0003) * STDy added to Y.  It is exactly zero for a finite STDy; a NaN or an
    // infinity anywhere in Y makes STDy NaN and so every sample NaN.
    rng.seed(lsqfft_seg_seed);
    if (faults.at_std) std::rethrow_exception(faults.at_std);
    const double STDy = sample_std(Y);
    if (faults.at_draw) std::rethrow_exception(faults.at_draw);
    rng.randn(Y.rows());
    if (faults.at_dither) std::rethrow_exception(faults.at_dither);
    if (!std::isfinite(STDy)) Y.setConstant(std::numeric_limits<double>::quiet_NaN());

    const Index nuo = U.cols();
    std::optional<MergedNormalEquations> merged;
    numeric::CircularCorrelator own;  // FFT plans shared by the windows
    numeric::CircularCorrelator& plans = correlator ? *correlator : own;
    Index L = 0;
    auto fit = [&](Index, const Eigen::Ref<const Eigen::VectorXd>& y, const Eigen::Ref<const Eigen::MatrixXd>& Usl) {
        // the matrix is sized before its blocks are made: the order's errors come first
        L = lags_of_order(order[0]);
        const Index N1 = fft_length(y.size());
        check_window_lags(N1, nuo + (N1 > y.size() ? 3 : 2), L);

        const WindowCorrelations window(y, Usl, L, &plans);
        if (!merged) merged.emplace(window.shared(L));
        merged->add(window.normal_matrix(L));
    };
    WindowFaults window_faults;
    window_faults.at_spectra = faults.at_spectra;
    for_each_window(U, Y, SlInd, Nini, Delay, window_faults, fit);
    if (!merged) throw ValueError("SlInd holds no segment: at least one row [first, last] is needed");
    return solve_arx(merged->matrix(), L, nuo, ArxSolve::direct);
}

ArxModel lsqfft_seg(const Eigen::MatrixXd& U, const Eigen::MatrixXd& Y, const std::vector<Segment>& SlInd,
                    Index n, const std::vector<Index>* Delay, numeric::RandomSource& rng,
                    numeric::CircularCorrelator* correlator) {
    const DelayList delays(Delay ? *Delay : std::vector<Index>{});
    return lsqfft_seg(U, Y, SegmentList(SlInd), ReadAhead<Index>({n}), Delay ? &delays : nullptr, rng, {},
                      correlator);
}

}  // namespace velmorapid::ident
