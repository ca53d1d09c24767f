#include "ident/lsqfft_tri.hpp"

#include "errors.hpp"
#include "numeric/pyindex.hpp"

namespace velmorapid::ident {
namespace {

constexpr Index Nini = 60;  // samples left out at the start of the first segment

// The lower orders are cut out of the window's nuyt*L-row matrix of the highest order
// (positions up to L1 - 1 or L2 - 1 of every channel), and each of the three matrices then
// loses its last row and column.
void check_order_cut(Index nuyt, Index L, Index L1, Index L2) {
    const Index rows = nuyt * L;
    if (L1 > L || L2 > L) numeric::array_index(rows, rows);
    if (L <= 0 || L1 <= 0 || L2 <= 0) numeric::array_index(-1, 0);
}

}  // namespace

TriModels lsqfft_tri(Eigen::MatrixXd U, const Eigen::MatrixXd& Y, const SegmentList& SlInd, const TriOrders& orders,
                     const DelayList* Delay, const WindowFaults& faults) {
    const Index nuo = U.cols();
    Index L1 = 0, L2 = 0, L = 0;
    std::vector<MergedNormalEquations> merged;  // orders L, L1, L2
    numeric::CircularCorrelator correlator;     // FFT plans shared by the windows
    auto fit = [&](Index, const Eigen::Ref<const Eigen::VectorXd>& y, const Eigen::Ref<const Eigen::MatrixXd>& Usl) {
        const Index N1 = fft_length(y.size());
        const Index nuyt = nuo + (N1 > y.size() ? 3 : 2);
        L = orders.L[0];
        check_window_lags(N1, nuyt, L);
        L1 = orders.L1[0];
        L2 = orders.L2[0];
        check_order_cut(nuyt, L, L1, L2);

        // One window's correlations serve all three orders.
        const WindowCorrelations window(y, Usl, L, &correlator);
        if (merged.empty())
            for (Index m : {L, L1, L2}) merged.emplace_back(window.shared(m));
        merged[0].add(window.normal_matrix(L));
        merged[1].add(window.normal_matrix(L1));
        merged[2].add(window.normal_matrix(L2));
    };
    for_each_window(U, Y, SlInd, Nini, Delay, faults, fit);
    if (merged.empty())
        throw UnboundLocalError("cannot access local variable 'JhJ1' where it is not associated with a value");
    TriModels out;
    out.m1 = solve_arx(merged[1].matrix(), L1, nuo, ArxSolve::direct);
    out.m2 = solve_arx(merged[2].matrix(), L2, nuo, ArxSolve::direct);
    out.m3 = solve_arx(merged[0].matrix(), L, nuo, ArxSolve::direct);
    return out;
}

TriModels lsqfft_tri(const Eigen::MatrixXd& U, const Eigen::MatrixXd& Y, const std::vector<Segment>& SlInd,
                     Index n1, Index n2, Index n, const std::vector<Index>* Delay) {
    const DelayList delays(Delay ? *Delay : std::vector<Index>{});
    const TriOrders orders{ReadAhead<Index>({n1 + 1}), ReadAhead<Index>({n2 + 1}), ReadAhead<Index>({n + 1})};
    return lsqfft_tri(U, Y, SegmentList(SlInd), orders, Delay ? &delays : nullptr);
}

}  // namespace velmorapid::ident
