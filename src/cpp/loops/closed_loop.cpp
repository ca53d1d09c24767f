// Pieces of the closed-loop response routines.
#include "loops/closed_loop.hpp"

#include "errors.hpp"
#include "numeric/npstats.hpp"
#include "numeric/rounding.hpp"
#include "numeric/zeros.hpp"
#include "vqcommon/polynomials.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace velmorapid::loops {
namespace {

using Eigen::Index;
using Eigen::VectorXd;

// A zero Ts must throw here, since C++ division would pass an infinity or NaN on to the rounding.
double quotient(double Delay, double Ts) {
    if (Ts == 0) throw ZeroDivisionError("float division by zero");
    return Delay / Ts;
}

// A count of dead-time zeros, refused as NumPy refuses an array of that many float64
// zeros that no size can hold (which also keeps every row length built on it far from
// overflowing).
Index sample_count(double n) {
    const Index d = static_cast<Index>(numeric::to_int64(n));
    // Called for its size check alone; the byte count is discarded.
    numeric::array_bytes(d, 1, sizeof(double));
    return d;
}

}  // namespace

const char* pid_settings_fault(double K, double Ti, double Td) {
    const double settings[] = {K, Ti, Td};
    // The reader's index order is fixed: 0 is K, 1 is Ti, 2 is Td.
    return pid_settings_fault_read([&settings](int i) { return settings[i]; });
}

Index dead_time_samples(double Delay, double Ts) {
    const double q = quotient(Delay, Ts);
    // A quotient a few ulps short of a whole number is that number: the division of two
    // decimal fractions (0.3 / 0.1 = 2.9999999999999996) must not lose a sample.
    const double whole = std::round(q);
    // The tolerance scales with the whole number: 0.3 / 0.1 misses 3 by about 4e-16, within
    // 2.7e-15, and gives 3, while 2.9 falls through to floor and gives 2. A NaN fails the
    // comparison and reaches sample_count.
    const double n = std::abs(q - whole) <= 4 * std::numeric_limits<double>::epsilon() * std::abs(whole)
                         ? whole
                         : std::floor(q);
    return sample_count(n);
}

// Nearest whole sample with ties to even, so 2.5 gives 2 and 3.5 gives 4; a quotient of 2.9 gives
// 3 here but 2 in dead_time_samples.
Index rounded_dead_time_samples(double Delay, double Ts) {
    return sample_count(numeric::round_half_even(quotient(Delay, Ts)));
}

DelayedTF with_dead_time(const vqcommon::DiscreteTF& d, Index Delays) {
    return {SparseRow::delayed(d.b, Delays), SparseRow::padded(d.a, Delays)};
}

DelayedTF delayed_zoh(const VectorXd& num, const VectorXd& den, double Ts, Index Delays) {
    return with_dead_time(vqcommon::c2dm2(num, den, Ts), Delays);
}

DiscreteProcess discrete_process(const LoopProcess& process, double Ts) {
    DiscreteProcess p;
    if (process.integrating) {
        // The trailing zero multiplies the denominator by s, in descending powers, and the leading
        // zero lengthens the numerator without changing its value: [2] / [5, 1] becomes [0, 2] /
        // [5, 1, 0].
        p.Apc = VectorXd::Zero(process.Apc.size() + 1);
        p.Apc.head(process.Apc.size()) = process.Apc;
        p.Bpc = VectorXd::Zero(process.Bpc.size() + 1);
        p.Bpc.tail(process.Bpc.size()) = process.Bpc;
    } else {
        p.Apc = process.Apc;
        p.Bpc = process.Bpc;
    }
    // The model is discretised without its dead time, which is added afterwards as whole samples.
    const vqcommon::DiscreteTF pd = vqcommon::c2dm2(p.Bpc, p.Apc, Ts);
    p.Delays = dead_time_samples(process.Delay, Ts);
    DelayedTF d = with_dead_time(pd, p.Delays);
    p.Bpd = std::move(d.b);
    p.Apd = std::move(d.a);
    return p;
}

bool unstable(const Eigen::Ref<const Eigen::MatrixXd>& y, double limit) {
    for (Index j = 0; j < y.cols(); ++j)
        if (first_unstable(y.col(j), limit) >= 0) return true;
    return false;
}

Index first_unstable(const Eigen::Ref<const Eigen::VectorXd>& y, double limit) {
    // The negated comparison makes NaN count as unstable, while a value exactly at the limit
    // passes. Index 0 is a valid hit, so callers must test for >= 0.
    for (Index t = 0; t < y.size(); ++t)
        if (!(std::abs(y[t]) <= limit)) return t;
    return -1;
}

VectorXd bound_times(const VectorXd& BND, const VectorXd& FR) { return bound_times(BND, FR, "BND"); }

VectorXd bound_times(const VectorXd& BND, const VectorXd& FR, const char* name) {
    // Only BND may be a single value spread over the grid; a longer BND against a one-point FR is
    // refused.
    if (BND.size() != FR.size() && BND.size() != 1)
        throw ValueError(std::string(name) + " must hold one value per point of w (" + std::to_string(FR.size()) +
                         "), not " + std::to_string(BND.size()));
    VectorXd R(FR.size());
    numeric::FpFlags flags;
    for (Index i = 0; i < R.size(); ++i) {
        const double b = BND[BND.size() == 1 ? 0 : i];
        R[i] = b * FR[i];
        flags.arith(b, FR[i], R[i]);
    }
    // Flags gather over the whole loop, so warn is called once per product, not per element.
    flags.warn("multiply");
    return R;
}

}  // namespace velmorapid::loops
