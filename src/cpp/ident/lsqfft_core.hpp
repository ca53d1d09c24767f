// Estimator core of the FFT least-squares ARX estimators (lsqfft, lsqfft_seg, lsqfft_tri).
//
// A data window of N samples is extended with zeros to its FFT length N1 (N itself when N is a power of
// two, else the next power of two).  Its channels, numbered from 0 here, are the output, the inputs (already
// shifted by their delays), the pad pulse (a unit pulse at sample N, present only when N1 > N; it takes up the
// end transient) and the start pulse (a unit pulse at sample 0; the start transient).  Every channel is used
// at the lags 0..L-1, circularly over the N1 samples, and an entry of a normal matrix is N1 times the circular
// inner product of two lagged channels.  The data-by-data entries come from FFT correlations; the pulse
// entries are single samples of the channels and are read directly.
//
// Regressor order of a window's normal matrix: the shared coefficients first (the output at lags 0..L-1, then
// every input at lags 0..L-1, channel by channel), then the window's own transient parameters (the pad pulse
// at the lags that do not fall on a start-pulse lag, then the start pulse at lags 0..L-2).
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "numeric/correlate.hpp"

namespace velmorapid::ident {

using Index = Eigen::Index;

// N when N is a power of two, else the smallest power of two above N (N >= 1).
Index fft_length(Index N);

// Items of a host sequence read ahead of their use (delays, segment rows, the order).  Reading stops at the
// first item the host could not deliver (too short, not a whole number, not a pair ...); that item's error is
// kept and thrown where the item is used, so that the routine fails at the step where it reads it.
template <class T>
class ReadAhead {
public:
    ReadAhead() = default;
    explicit ReadAhead(std::vector<T> values) : values_(std::move(values)) {}  // all read, none failed
    void push(T v) { values_.push_back(std::move(v)); }
    void fail(std::exception_ptr e) { fail_ = std::move(e); }
    // Whether item k exists (an item that failed to read exists: reading it throws its error).
    bool has(Index k) const { return k < count() || (k == count() && fail_); }
    const T& operator[](Index k) const {
        if (k < count()) return values_[static_cast<std::size_t>(k)];
        if (fail_) std::rethrow_exception(fail_);
        throw IndexError("list index out of range");
    }

private:
    Index count() const { return static_cast<Index>(values_.size()); }
    std::vector<T> values_;
    std::exception_ptr fail_;
};

using DelayList = ReadAhead<Index>;

// A selected range of a record: the 1-based sample numbers of its first and last sample, as given.
struct Segment {
    Index first = 0, last = 0;
};
using SegmentList = ReadAhead<Segment>;

// The rows [first, last] of a table of selected ranges (segment_pick's n x 2 SlIndk) as segments.
template <class Table>
std::vector<Segment> segments_of(const Table& SlInd) {
    std::vector<Segment> s(static_cast<std::size_t>(SlInd.rows()));
    for (Index i = 0; i < SlInd.rows(); ++i)
        s[static_cast<std::size_t>(i)] = {static_cast<Index>(SlInd(i, 0)), static_cast<Index>(SlInd(i, 1))};
    return s;
}

// L = n + 1 lags for the order n, with the host's errors where the normal matrix cannot be made: a negative
// size, the empty matrix's missing last row (n = -1), an order too large to allocate.
Index lags_of_order(Index n);

// The host's errors for a delay that does not fit a column of `rows` samples (negative, or above rows).
void check_delay(Index d, Index rows);

// Shift every column k of U down by Delay[k] samples inside its own length: Delay[k] zeros, then the first
// rows - Delay[k] values.  Columns shifted before a failing entry stay shifted.
void delay_shift(Eigen::Ref<Eigen::MatrixXd> U, const DelayList& Delay);

// The host's error for an output of `cols` columns where the estimators need one column.
[[noreturn]] void output_columns_error(Index cols);

// Rows [start, stop) of a record of `rows` rows that a selected range [s1, s2] (1-based, inclusive) gives
// when its first `skip` samples are left out, with Python's slicing rules for the bounds.
struct RowRange {
    Index start = 0;
    Index stop = 0;
    Index size() const { return stop > start ? stop - start : 0; }
};
RowRange window_rows(Index s1, Index s2, Index skip, Index rows);

// The windows of a segmented fit, one per row of SlInd in the given order: rows [first, last] of the
// working copies U and Y, the first row given without its first `skip_first` samples.  Each window's inputs
// are shifted by their delays in place in U, so a later overlapping window starts from the shifted values.
// fit(ksl, y, Usl) gets the window's output and inputs (N >= 1 rows each).  The host's errors come where
// NumPy meets them: a delay that does not fit, an empty window, rows of U and Y that differ, an output of
// other than one column; `at_cut` and `at_spectra` are faults of the caller's data raised where the first
// window is cut and where its spectra are taken.  Returns the number of windows.
struct WindowFaults {
    std::exception_ptr at_cut, at_spectra;
};
using WindowFit = std::function<void(Index ksl, const Eigen::Ref<const Eigen::VectorXd>& y,
                                     const Eigen::Ref<const Eigen::MatrixXd>& Usl)>;
Index for_each_window(Eigen::MatrixXd& U, const Eigen::MatrixXd& Y, const SegmentList& SlInd, Index skip_first,
                      const DelayList* Delay, const WindowFaults& faults, const WindowFit& fit);

// The errors the pairwise FFT construction of the segmented fits meets on a window of N1 samples with nuyt
// channels that is too short for L lags, in its order: L < 0 cannot size the matrix; the packed pair loop
// reads the correlation at the lags -(L-1)..L-1 circularly (an index below -N1 fails) and writes
// L x min(L, N1) blocks into L x L places; the lone last pair, there when the number of channel pairs is odd,
// reads the half-turned correlation at N1/2 - (L-1) .. N1/2 + L-1 without wrapping.  Windows of N1 >= 2L
// samples always pass.
void check_window_lags(Index N1, Index nuyt, Index L);

// The channels of one window and their correlations at the lags -(L-1)..L-1 for every L <= lags.
class WindowCorrelations {
public:
    // y: the window's output, U: its (shifted) inputs, both of N >= 1 rows; lags >= 1.  The windows of one
    // fit may share a correlator, which keeps its FFT plans from one window to the next.
    WindowCorrelations(const Eigen::Ref<const Eigen::VectorXd>& y, const Eigen::Ref<const Eigen::MatrixXd>& U,
                       Index lags, numeric::CircularCorrelator* correlator = nullptr);

    Index samples() const { return N_; }           // N
    Index fft_len() const { return N1_; }          // N1
    Index inputs() const { return nuo_; }          // nuo
    bool padded() const { return N1_ > N_; }
    Index channels() const { return nuo_ + (padded() ? 3 : 2); }  // nuyt
    Index lags() const { return lags_; }

    // Shared regressors of a fit with L lags: (1 + nuo) * L.
    Index shared(Index L) const { return (1 + nuo_) * L; }
    // Pad-pulse lags that stay in a fit with L lags, pad_first(L) onwards.  Lag a of the pad pulse is 1 at
    // sample (N + a) mod N1, which for a >= N1 - N is the sample of start-pulse lag a - (N1 - N), and in a
    // window shorter than L - 1 samples for N + a <= L - 2 the sample of start-pulse lag N + a: the two
    // regressors are one and the same column, and only one of them is kept (the start-pulse lag).
    Index pad_first(Index L) const { return padded() ? std::max<Index>(0, L - 1 - N_) : 0; }
    Index pad_lags(Index L) const;
    // Own transient parameters of the window in a fit with L lags.
    Index transients(Index L) const { return pad_lags(L) + (L - 1); }

    // The window's normal matrix for L <= lags() lags, symmetric, in the regressor order of this file's
    // header: shared(L) + transients(L) rows.
    Eigen::MatrixXd normal_matrix(Index L) const;

private:
    double data_entry(Index r, Index a, Index s, Index b) const;
    double sample(Index c, Index t) const;  // channel c (0 = output, 1.. inputs) at sample t mod N1

    Index N_, N1_, nuo_, lags_;
    Index ends_ = 0;                // min(N, lags)
    Eigen::MatrixXd head_, tail_;   // the first and the last ends_ samples of the output and the inputs
    Eigen::MatrixXd corr_;  // (2*lags - 1) x pairs: N1 * circular correlation, lag difference a - b
};

// Normal equations over several windows: the shared block is summed, every window keeps its own transient
// parameters, coupled to the shared coefficients only.  The transient blocks follow the order of add().
class MergedNormalEquations {
public:
    explicit MergedNormalEquations(Index shared) : P_(shared) {}
    void add(Eigen::MatrixXd J);  // J: square, P + T rows
    bool empty() const { return windows_ == 0; }
    Index size() const;
    Eigen::MatrixXd matrix() const;

private:
    Index P_;
    Index windows_ = 0;
    Eigen::MatrixXd A_;                 // shared x shared, summed
    std::vector<Eigen::MatrixXd> own_;  // per window: its rows P.. of all columns
};

// How the reduced normal equations are solved.
enum class ArxSolve {
    lstsq,   // SVD minimum-norm least squares, SciPy's rcond rule (single-record fit)
    direct,  // LU with partial pivoting: an exactly singular matrix raises, an ill-conditioned one warns
};

// Discrete ARX model: Ap = [1, a1..an]; Bp one row per input, lag 0 first, delays not included.
struct ArxModel {
    Eigen::VectorXd Ap;
    Eigen::MatrixXd Bp;
};

// Hold the output's lag-0 coefficient at 1 and solve the rest of the normal equations J (regressor order as
// above, L lags, nuo inputs): J[1:, 1:] x = -J[1:, 0].  Ap = [1, x[0..L-2]], Bp[k] = -x[L-1 + k*L ..].
ArxModel solve_arx(const Eigen::MatrixXd& J, Index L, Index nuo, ArxSolve how);

}  // namespace velmorapid::ident
