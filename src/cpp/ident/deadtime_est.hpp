// deadtime_est: one dead time in samples per output of a multi-input record, for all of its inputs.  Per
// output the data are pretreated once (treat_loop); per candidate of a fixed list a tenth-order ARX model is
// fitted over the selected segments with every input delayed by the candidate (lsqfft_seg), simulated over
// the whole record and scored by var(error at the selected samples after the first 60) / var(output at
// the selected samples).  A non-integrating output takes the longest candidate within 0.7 % of the smallest
// score, an integrating one the longest with exactly the smallest.  Sample numbers are 1-based.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "ident/lsqfft_core.hpp"
#include "ident/segment_pick.hpp"
#include "numeric/random.hpp"

namespace velmorapid::ident {

// One candidate's score: the error ratio, or the divergence score 10000 (a whole number for the host).
struct CandidateScore {
    double value = 0.0;
    bool diverged = false;
};

// The candidates tried for one output, in the order tried, and their scores.
struct DelayCandidates {
    std::vector<Index> TryDelays;
    std::vector<CandidateScore> ErrTem;
};

struct DelaySearch {
    MatrixXi64 Delay;                      // ny x nu, row k the dead time of output k
    std::vector<DelayCandidates> ErrTest;  // per output
};

// The candidates of an output: 1..8 for an integrating one; otherwise 1..12, and for N >= 600 also 14, 16,
// ..., 24, 28, 32, 36, 40.
std::vector<Index> candidate_delays(Index N, bool integrating);

// The chosen dead time: the last candidate whose score is the smallest (integrating) or at most 1.007 times
// it; ValueError "Delay estimation: no candidate qualified" when the smallest score, found by a scan that
// takes only a strictly smaller one, is the divergence score or not a number.
Index choose_delay(const DelayCandidates& c, bool integrating);

// MVdata: N x nu inputs, CVdata: the outputs, one per column.  CVslice[k]: output k's excluded ranges as
// segment_pick reads them; integrating[k]: 1 for an integrating output.  Both are read for output k when its
// search starts.  N < 150 raises ValueError "Sample number too small (< 150)"; errors of the callees pass
// through.  The generator is left as every fit leaves it: seeded with 1704, then N normals drawn.
DelaySearch deadtime_est(const Eigen::MatrixXd& MVdata, const Eigen::MatrixXd& CVdata,
                         const ReadAhead<MatrixXi64>& CVslice, const ReadAhead<int>& integrating,
                         numeric::RandomSource& rng);

// The same for callers in C++.
DelaySearch deadtime_est(const Eigen::MatrixXd& MVdata, const Eigen::MatrixXd& CVdata,
                         const std::vector<bool>& CV_INT, const std::vector<MatrixXi64>& CVslice,
                         numeric::RandomSource& rng);

}  // namespace velmorapid::ident
