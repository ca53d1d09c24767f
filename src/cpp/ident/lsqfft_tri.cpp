#include "ident/lsqfft_tri.hpp"

#include <string>

#include "errors.hpp"
#include "numeric/pyindex.hpp"

namespace velmorapid::ident {
namespace {

constexpr Index Nini = 60;  // samples left out at the start of the first segment

// The errors the FFT route meets on a window of N1 samples (nuyt channels) too short for
// L lags, in its order.  Its packed pair loop reads the correlation at the lags
// -(L-1)..L-1 circularly (an index below -N1 fails) and writes L x min(L, N1) blocks into
// L x L places; the lone last pair, there when the number of channel pairs is odd, reads the
// half-turned correlation at N1/2 - (L-1) .. N1/2 + L-1 without wrapping.
void check_window_lags(Index N1, Index nuyt, Index L) {
    if (L < 0) throw ValueError("negative dimensions are not allowed");
    if (L - 1 > 2 * N1) numeric::array_index(-N1 - 1, N1);
    if (L > N1 && N1 > 1)
        throw ValueError("shape mismatch: value array of shape (" + std::to_string(L) + "," + std::to_string(N1) +
                         ") could not be broadcast to indexing result of shape (" + std::to_string(L) + "," +
                         std::to_string(L) + ")");
    const Index N2 = N1 / 2;
    if ((nuyt * (nuyt + 1) / 2) % 2 == 1 && L > N2) numeric::array_index(L >= N2 + N1 + 2 ? -N1 - 1 : N1, N1);
}

// The lower orders are cut out of the window's nuyt*L-row matrix of the highest order
// (positions up to L1 - 1 or L2 - 1 of every channel), and each of the three matrices then
// loses its last row and column.
void check_order_cut(Index nuyt, Index L, Index L1, Index L2) {
    const Index rows = nuyt * L;
    if (L1 > L || L2 > L) numeric::array_index(rows, rows);
    if (L <= 0 || L1 <= 0 || L2 <= 0) numeric::array_index(-1, 0);
}

[[noreturn]] void rows_mismatch(Index a, Index b) {
    throw ValueError("all the input array dimensions except for the concatenation axis must match exactly, "
                     "but along dimension 0, the array at index 0 has size " + std::to_string(a) +
                     " and the array at index 1 has size " + std::to_string(b));
}

}  // namespace

TriModels lsqfft_tri(Eigen::MatrixXd U, const Eigen::MatrixXd& Y, const SegmentList& SlInd, const TriOrders& orders,
                     const DelayList* Delay, const TriDataFaults& faults) {
    const Index nuo = U.cols();
    Index L1 = 0, L2 = 0, L = 0;
    std::vector<MergedNormalEquations> merged;
    for (Index ksl = 0; SlInd.has(ksl); ++ksl) {
        const Segment seg = SlInd[ksl];
        if (faults.at_cut) std::rethrow_exception(faults.at_cut);
        const Index skip = ksl == 0 ? Nini : 0;
        const RowRange ru = window_rows(seg.first, seg.last, skip, U.rows());
        const RowRange ry = window_rows(seg.first, seg.last, skip, Y.rows());
        const Index Nsl = ry.size();
        // A view: the shift writes through to the working copy, where a later overlapping
        // window sees it.
        auto Usl = U.middleRows(ru.start, ru.size());
        if (Delay) {
            if (ru.size() != Nsl) rows_mismatch(Nsl, ru.size());
            delay_shift(Usl, *Delay);
        }
        if (Nsl == 0 || ru.size() == 0) throw ValueError("invalid number of data points (0) specified");
        if (faults.at_spectra) std::rethrow_exception(faults.at_spectra);
        if (Y.cols() != 1) output_columns_error(Y.cols());
        const Index N1 = fft_length(Nsl);
        if (ru.size() != Nsl) rows_mismatch(N1, fft_length(ru.size()));

        const Index nuyt = nuo + (N1 > Nsl ? 3 : 2);
        L = orders.L[0];
        check_window_lags(N1, nuyt, L);
        L1 = orders.L1[0];
        L2 = orders.L2[0];
        check_order_cut(nuyt, L, L1, L2);

        const WindowCorrelations window(Y.col(0).segment(ry.start, Nsl), Usl, L);
        if (merged.empty())
            for (Index m : {L, L1, L2}) merged.emplace_back(window.shared(m));
        merged[0].add(window.normal_matrix(L));
        merged[1].add(window.normal_matrix(L1));
        merged[2].add(window.normal_matrix(L2));
    }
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
    SegmentList rows;
    for (const Segment& s : SlInd) rows.push(s);
    TriOrders orders;
    orders.L1.push(n1 + 1);
    orders.L2.push(n2 + 1);
    orders.L.push(n + 1);
    DelayList delays;
    if (Delay)
        for (Index d : *Delay) delays.push(d);
    return lsqfft_tri(U, Y, rows, orders, Delay ? &delays : nullptr);
}

}  // namespace velmorapid::ident
