// plantmodel: per controlled variable, three ARX fits (orders 12, 16, 22), the one of least final-prediction
// error, its response, bounds and grades on the 175-point grid, its reduction and state-space block; the
// blocks joined in engineering units.  Rows ascend in q^-1, lag 0 first; samples are 1-based.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "ident/lsqfft_tri.hpp"
#include "ident/pretreat.hpp"
#include "ident/segment_pick.hpp"
#include "ident/uncert_grade.hpp"
#include "numeric/random.hpp"
#include "vqcommon/statespace.hpp"

namespace velmorapid::ident {

// The orders of the three high-order fits, the seed of the call, and the limits of the data.
inline constexpr Index kHighOrders[3] = {12, 16, 22};
inline constexpr std::uint32_t kPlantModelSeed = 798;
inline constexpr Index kMinSamples = 150, kMaxInputs = 6, kMaxOutputs = 5;
// The first kLinearPoints points of the grid are the linear part, on which the reduction is weighted.
inline constexpr Index kLinearPoints = 100, kGridPoints = 175;

// The grid w in rad/sample: 100 linear points pi (0.0001 + i 0.999999) / 100, then 75 logarithmic points
// 3.14 10^(-4 + 4 j / 74); not sorted (w[100] < w[99]).
Eigen::VectorXd plantmodel_grid();

// The thirteen results.
struct PlantModel {
    Eigen::MatrixXd A, B, C, D;       // the joined model, engineering units of deviations
    std::vector<Index> ORDS;          // state dimension of each block
    std::vector<std::string> Grade;   // ny rows of nu grades, "A" .. "D" or "?"
    Eigen::MatrixXd Gh, BND;          // len(w) x nu*ny, engineering units
    Eigen::VectorXd w;
    Eigen::VectorXd MeanU, STDu;      // nu
    Eigen::VectorXd MeanY, STDy;      // ny
};

// The collaborators of the routine, which a host may replace: each method returns what the collaborator of
// that name returns for controlled variable k, called with the arguments in the comment.  The routine's
// own arguments (u, y, Delay, Slice, CV_INT) live with the services.  Any method may throw.
class PlantModelServices {
public:
    virtual ~PlantModelServices() = default;

    // segment_pick(Slice, k, N)
    virtual SegmentSelection segment_pick(Index k, Index N) = 0;
    // treat_loop(u, y[:, k], SlSampk, CV_INT[k])
    virtual Pretreatment treat_loop(Index k, const SegmentSelection& sel) = 0;
    // lsqfft_tri(Uk, yk, SlIndk, 12, 16, 22, Delay[k, :])
    virtual TriModels lsqfft_tri(Index k, const Pretreatment& p, const SegmentSelection& sel) = 0;
    // add_dly(Uk, Delay[k, :])
    virtual Eigen::MatrixXd add_dly(Index k, const Eigen::MatrixXd& Uk) = 0;
    // misosim(A, B, Ud), written into ykh (resized to its length)
    virtual void misosim(const ArxModel& m, const Eigen::MatrixXd& Ud, Eigen::VectorXd& ykh) = 0;
    // misofrq(Aphk, Bphk, w)
    virtual Eigen::MatrixXcd misofrq(const ArxModel& m, const Eigen::VectorXd& w) = 0;
    // uncert_grade(Aphk, Bphk, Ghk, Uk, yk, w, Nbnd, Delay[k, :], SlSampk, CV_INT[k])
    virtual UncertGrade uncert_grade(Index k, const ArxModel& m, const Eigen::MatrixXcd& Ghk, const Pretreatment& p,
                                     const Eigen::VectorXd& w, Index Nbnd, const SegmentSelection& sel) = 0;
    // bj_select(Aphk, Bphk, Ghk[nln], Uk, yk, Delay[k, :], SlSampk, BNDk[nln], w[nln]); the first two results
    virtual vqcommon::ArmaxModel bj_select(Index k, const ArxModel& m, const Eigen::MatrixXcd& Ghln,
                                           const Pretreatment& p, const SegmentSelection& sel,
                                           const Eigen::MatrixXd& BNDln, const Eigen::VectorXd& wln) = 0;
    // the first four results of armax2ss(Abjopt, Bbjopt)
    virtual vqcommon::StateSpace armax2ss(const vqcommon::ArmaxModel& reduced) = 0;
    // tt_ac(X, Y), tt_bd(X, Y)
    virtual Eigen::MatrixXd tt_ac(const Eigen::MatrixXd& X, const Eigen::MatrixXd& Y) = 0;
    virtual Eigen::MatrixXd tt_bd(const Eigen::MatrixXd& X, const Eigen::MatrixXd& Y) = 0;
    // unscale(aft, bft, cft, dft, STDu, STDy, ORDS)
    virtual vqcommon::StateSpace unscale(const vqcommon::StateSpace& joined, const Eigen::VectorXd& STDu,
                                         const Eigen::VectorXd& STDy, const std::vector<Index>& ORDS) = 0;
    // frunscal(M, STDu, STDy)
    virtual Eigen::MatrixXd frunscal(const Eigen::MatrixXd& M, const Eigen::VectorXd& STDu,
                                     const Eigen::VectorXd& STDy) = 0;
};

// N x nu inputs and ny outputs after the cut to their common length.  The limits raise ValueError
// "Sample number too small (< 150)", "Number of MVs too large (> 6)", "Number of CVs too large (> 5)" in
// this order; then rng is seeded with 798, and ny = 0 raises ValueError.  An order whose criterion has a
// denominator N_k - (order + 1)(nu + 1) of zero or less scores +inf, as does one whose simulation error is
// not finite at a selected sample.
PlantModel plantmodel(Index N, Index nu, Index ny, PlantModelServices& services, numeric::RandomSource& rng);

}  // namespace velmorapid::ident
