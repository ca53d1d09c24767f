/*
 * Turns excluded ranges into their complement: the gaps before, between and after the exclusion
 * rows become candidates, short ones are dropped, and the survivors are expanded into sample
 * numbers. Rows count only up to the first whose start is -1. The total length is summed before
 * either result is sized, so an oversized request throws without allocating.
 */
#include "ident/segment_pick.hpp"

#include <vector>

#include "errors.hpp"
#include "numeric/pyindex.hpp"
#include "numeric/rounding.hpp"

namespace velmorapid::ident {

namespace {

// Longest SlSampk we agree to build (8 GiB of sample numbers); beyond it the host's
// allocation would fail or exhaust the machine.
constexpr __int128 kMaxSamples = __int128(1) << 30;

// Only the column is checked; callers must pass a row below m.rows().
std::int64_t column(const MatrixXi64& m, Eigen::Index row, Eigen::Index col) {
    numeric::array_index(col, m.cols(), 1);
    return m(row, col);
}

}  // namespace

SegmentSelection segment_pick(const MatrixXi64& slices, std::int64_t N) {
    using numeric::wrap_add;
    using numeric::wrap_sub;
    Eigen::Index nSlice = slices.rows();
    for (Eigen::Index i = 0; i < slices.rows(); ++i)
        if (column(slices, i, 0) == -1) {
            nSlice = i;
            break;
        }

    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    if (nSlice == 0) {
        // Without exclusions the whole record is taken with no length test, so N = 50 still gives
        // 1..50.
        ranges.emplace_back(1, N);
    } else {
        std::vector<std::pair<std::int64_t, std::int64_t>> cand;
        const std::int64_t s0 = column(slices, 0, 0);
        if (s0 > 1) cand.emplace_back(1, wrap_sub(s0, 1));
        for (Eigen::Index i = 1; i < nSlice; ++i)
            cand.emplace_back(wrap_add(column(slices, i - 1, 1), 1), wrap_sub(column(slices, i, 0), 1));
        const std::int64_t eLast = column(slices, nSlice - 1, 1);
        if (eLast < N) cand.emplace_back(wrap_add(eLast, 1), N);
        // The difference is one less than the sample count. With 200..300 excluded and N = 400,
        // 1..199 (198) stays and 301..400 (99) goes.
        for (const auto& c : cand)
            if (wrap_sub(c.second, c.first) > 141) ranges.push_back(c);
    }

    SegmentSelection out;
    if (ranges.empty()) {
        out.empty = true;
        out.SlIndk.resize(0, 2);
        return out;
    }
    __int128 total = 0;
    for (const auto& r : ranges) {
        const __int128 len = __int128(r.second) - __int128(r.first) + 1;
        if (len > 0) total += len;
    }
    if (total > kMaxSamples)
        throw MemoryError("Unable to allocate the sample list: the selected ranges hold too many samples");
    out.SlIndk.resize(static_cast<Eigen::Index>(ranges.size()), 2);
    out.SlSampk.resize(static_cast<Eigen::Index>(total));
    Eigen::Index pos = 0;
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        out.SlIndk(static_cast<Eigen::Index>(r), 0) = ranges[r].first;
        out.SlIndk(static_cast<Eigen::Index>(r), 1) = ranges[r].second;
        // The 128-bit counter lets the loop end even when the range stops at the largest int64.
        for (__int128 s = ranges[r].first; s <= ranges[r].second; ++s) out.SlSampk(pos++) = static_cast<std::int64_t>(s);
    }
    return out;
}

}  // namespace velmorapid::ident
