// uncert_grade: the upper error bound of the frequency-response magnitude of a high-order ARX model (Aphk,
// Bphk) of one controlled variable on the grid w (rad/sample), and the grade of each input-output pair,
// "A" (best) to "D", or "?" when undecided.  The bound is three standard deviations of the asymptotic
// variance, 3 sqrt(nN_ratio lam |1/A|^2 [Phi^-1]_jj), Phi the spectral matrix of the selected inputs and
// residual; the grade weighs it against the model's gain at the lowest 4 (integrating) or 10 grid points.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Core>

#include "ident/segment_pick.hpp"

namespace velmorapid::ident {

using Index = Eigen::Index;

struct UncertGrade {
    std::string Gradek;      // one letter per input: 'A', 'B', 'C', 'D' or '?'
    Eigen::VectorXd nonDk;   // 0.0 where the grade is 'D', 1.0 elsewhere
    Eigen::MatrixXd BNDk;    // len(w) x nu
};

// U: N x nu pretreated inputs, Yk: N output values; Ghk: the model's response, len(w) x nu; SliceSamp: the
// 1-based selected sample numbers (in their order); Delayk: one dead time per input.  Nbnd equal to
// dM = HiOrd (nu + 1) raises ZeroDivisionError "float division by zero", Nbnd below it gives no bound (NaN,
// with NumPy's RuntimeWarning) and grades "?".  Errors of the utility layer pass through.
UncertGrade uncert_grade(const Eigen::VectorXd& Aphk, const Eigen::MatrixXd& Bphk, const Eigen::MatrixXcd& Ghk,
                         const Eigen::MatrixXd& U, const Eigen::VectorXd& Yk, const Eigen::VectorXd& w, double Nbnd,
                         const std::vector<long>& Delayk, const VectorXi64& SliceSamp, bool integrating);

// The grade of a weighted bound-to-gain ratio: <= 0.3 'A', <= 0.6 'B', <= 0.99 'C', above 'D', NaN '?'.
char grade_of(double ratio);

}  // namespace velmorapid::ident
