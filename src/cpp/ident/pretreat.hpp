// Pretreatment of identification data: the loop pretreatment treat_loop (level of an initial
// window removed, high-pass filter, integration of the inputs for an integrating output,
// scaling) and the multi-input pretreatment treat_miso (window level and scale from the
// selected samples, then high-pass filter).  Sample numbers are 1-based; every signal holds
// its samples down the rows; results cover the whole record.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "numeric/random.hpp"

namespace velmorapid::ident {

using VectorXi64 = Eigen::Matrix<std::int64_t, Eigen::Dynamic, 1>;

// The pretreatment tuple (Un, MeanUk, STDuk, yn, MeanYk, STDyk).
struct Pretreatment {
    Eigen::MatrixXd Un;      // rows(U) x nu
    Eigen::VectorXd MeanUk;  // nu
    Eigen::VectorXd STDuk;   // nu
    Eigen::MatrixXd yn;      // rows(yk) x columns of yk
    double MeanYk = 0.0;
    double STDyk = 0.0;
};

// 0-based rows of a record of `rows` samples for the 1-based sample numbers SlSampk, by
// NumPy's indexing of SlSampk - 1: 0 and negative numbers count from the end, numbers
// outside the record raise NumPy's IndexError.
std::vector<Eigen::Index> sample_rows(const VectorXi64& SlSampk, Eigen::Index rows);

// Loop pretreatment.  yk normally has one column; with several (host assertions off) the
// window mean and the standard deviation of its first column serve every column.
// Draws rows(U) * nu and then rows(yk) * columns(yk) standard normals from rng (weight 0.0),
// reseeding it with 9888 first when `integrating`.
Pretreatment treat_loop(const Eigen::MatrixXd& U, const Eigen::MatrixXd& yk, const VectorXi64& SlSampk,
                        bool integrating, numeric::RandomSource& rng);

// Multi-input pretreatment: window of the first round(N / 10) selected samples for the
// means, all N selected samples for the standard deviations (ddof 1), the output scaled
// only when its standard deviation is positive, then hipass(., 0.003).  The output's mean
// and standard deviation are taken over all its values, whatever its number of columns.
Pretreatment treat_miso(const Eigen::MatrixXd& U, const Eigen::MatrixXd& yk, const VectorXi64& SlSampk);

// treat_miso's four statistics with every effect of the routine, for callers that use no
// more of it: Un and yn come back empty.  The records are centred and scaled only where
// that can warn (the filters after it neither warn nor raise).
Pretreatment treat_miso_statistics(const Eigen::Ref<const Eigen::MatrixXd>& U,
                                   const Eigen::Ref<const Eigen::MatrixXd>& yk, const VectorXi64& SlSampk);

// treat_miso's output level MeanYk alone, for callers that use no more of the pretreatment:
// the mean of yk over the first round(M / 10) of the M selected samples.  SlSampk holds
// sample numbers that the record has (treat_miso's selection checks them).
double treat_miso_output_level(const Eigen::Ref<const Eigen::MatrixXd>& yk, const VectorXi64& SlSampk);

}  // namespace velmorapid::ident
