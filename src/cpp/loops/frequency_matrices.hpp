// Matrices over a frequency grid, the algebra of multi-loop frequency responses: one row per
// frequency, and the element (r, c) of a rows x cols matrix in column r*cols + c (the layout
// of the stacked frequency responses, column k*nu + j for output k and input j).  Discrete
// polynomials are rows lag 0 first, evaluated at z^-1 = e^(-i w), w in rad/sample.
#pragma once

#include <complex>

#include <Eigen/Core>

namespace velmorapid::loops {

// Row-major, so that the matrix of one frequency is one contiguous row.
using FrMatrix = Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The n decentralised controllers Scd_j / Rcd_j (row j of each, any equal number of rows) on
// the diagonal of an n x n matrix per frequency of w, zero elsewhere.
FrMatrix fr_pid(const Eigen::MatrixXd& Scd, const Eigen::MatrixXd& Rcd, const Eigen::VectorXd& w);

// The product X Y at each of Nw frequencies, X rx x cx and Y ry x cy.  ValueError when cx != ry
// or an operand has not Nw rows and rows x cols columns.
FrMatrix fr_multiply(const FrMatrix& X, Eigen::Index rx, Eigen::Index cx, const FrMatrix& Y, Eigen::Index ry,
                     Eigen::Index cy, Eigen::Index Nw);

// The n x n identity at each of Nw frequencies.
FrMatrix fr_identity(Eigen::Index n, Eigen::Index Nw);

// The inverse of the n x n matrix of each frequency, by LU with partial pivoting; an exactly
// zero pivot raises numpy.linalg.LinAlgError "Singular matrix".  Non-finite entries give
// non-finite inverses.
FrMatrix fr_inverse(const FrMatrix& X, Eigen::Index n, Eigen::Index Nw);

// The ny x ny matrix of element (r, c) = BND[:, r*nu + c] from the bounds of an ny x nu model
// (one row per frequency, column k*nu + j); IndexError when BND has too few columns.
Eigen::MatrixXd fr_square(const Eigen::MatrixXd& BND, Eigen::Index nu, Eigen::Index ny);

// The eigenvalues of the n x n matrix of each frequency, Nw x n, in descending magnitude
// (column 0 the spectral radius); a frequency whose matrix is not finite gives NaN.
FrMatrix fr_eig(const FrMatrix& X, Eigen::Index n, Eigen::Index Nw);

}  // namespace velmorapid::loops
