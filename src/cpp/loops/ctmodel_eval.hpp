// Continuous-time model evaluation: a model Bc/Ac (descending powers of s) with its dead
// time, discretised by zero-order hold, against a loop's logged input U and output Y.
// Returns its unit-step response (3000 samples), its output for U placed at the level of
// Y, and the fit error: the variance of the error between the high-pass filtered output
// and the model's output for the filtered input, in percent of the filtered output's
// variance, both over the selected samples less the first Nini.  An integrating output is
// fitted on its stationary form (first differences); its simulated output is integrated
// again.  Sample numbers are 1-based; signals hold their samples down one column.
#pragma once

#include <functional>

#include <Eigen/Core>

#include "ident/segment_pick.hpp"
#include "vqcommon/filters.hpp"

namespace velmorapid::loops {

// The two steps that the data preparation does for the evaluation, each with its own
// checks and errors: the segment selection of the controlled variable for N samples
// (segment_pick(CVslice, 0, N)), and the pretreatment's output level of the levelled
// input u and the output data y over the selected samples (treat_miso(u, y, SlSamp,
// CV_INT)[4]).
struct CtModelSteps {
    std::function<ident::SegmentSelection(Eigen::Index N)> select;
    std::function<double(const Eigen::Ref<const Eigen::MatrixXd>& u, const Eigen::Ref<const Eigen::MatrixXd>& y,
                         const ident::SegmentSelection& sel)>
        output_level;
};

struct CtModelFit {
    Eigen::VectorXd Stepres;  // 3000 values
    Eigen::MatrixXd Ysim;     // N values, one column
    double Yerror = 0.0;      // percent; NaN for a window of fewer than two samples
};

// `model` is the zero-order-hold discretisation of Bc/Ac at the sample time Ts and
// `Delayd` the dead time in samples, round(Delayc / Ts).  U holds the N input samples,
// Y the measured output and dY the output data of the fit (Y, or its stationary form for
// an integrating output), both of at least the rows that the selection reads.
using ConstSignal = Eigen::Ref<const Eigen::VectorXd>;
CtModelFit ctmodel_eval(const vqcommon::DiscreteTF& model, double Delayd, const ConstSignal& U, const ConstSignal& dY,
                        const ConstSignal& Y, bool integrating, const CtModelSteps& steps);

}  // namespace velmorapid::loops
