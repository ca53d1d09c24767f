// State-space forms of the utility layer: simulation, realisation of ARMAX-type polynomial
// models, block joins and cuts of the stacked multi-output model, unit conversion, gains.
//
// Conventions used throughout (one choice for the whole system):
//  * Discrete time, one step per sample: x(t+1) = A x(t) + B u(t), y(t) = C x(t) + D u(t).
//    The four matrices are always two-dimensional, D included (ny x nu), also for one input,
//    one output or zero states (A 0 x 0, B 0 x nu, C ny x 0).
//  * Polynomials are rows in ascending powers of the backward shift q^-1, lag 0 first; A is
//    1-D and monic after normalisation, B has one row per input.
//  * Realisation (armax2ss) is the observer canonical form of A(q) y = sum_j B_j(q) u_j:
//        A = [-a1 1 0 ..; -a2 0 1 ..; ..; -an 0 .. 0],  B row k = b_k - a_k b_0 (k = 1..n),
//        C = [1 0 .. 0],  D = b_0,
//    so the eigenvalues of A are the roots of z^n A(z^-1) and len(A) - 1 states are used.
//  * ss2armax is its inverse for any one-output model: the denominator is the characteristic
//    polynomial of A, the numerators follow from the Markov parameters (D, CB, CAB, ...).
//  * The stacked model of several outputs holds one block per output: A and C block-diagonal
//    (tt_ac), B and D row stacks (tt_bd); ORDS[k] is the state dimension of block k.
//  * Units: a normalised model maps u/STDu to y/STDy; unscale and frunscal multiply the pair
//    (output k, input j) by STDy[k] / STDu[j] (in frunscal column k*nu + j).
//  * dsssim starts from the zero state.
//  * Functions that compute reject non-finite entries with a ValueError; the pure joins and
//    cuts (tt_ac, tt_bd, get_sub) and the element-wise frunscal pass them through.
#pragma once

#include <Eigen/Dense>
#include <vector>

namespace vqcommon {

using Index = Eigen::Index;

// A discrete-time state-space model x(t+1) = A x + B u, y = C x + D u.
struct StateSpace {
    Eigen::MatrixXd A;  // n x n
    Eigen::MatrixXd B;  // n x nu
    Eigen::MatrixXd C;  // ny x n
    Eigen::MatrixXd D;  // ny x nu
};

// A multi-input one-output polynomial model A(q) y = sum_j B_j(q) u_j.
struct ArmaxModel {
    Eigen::VectorXd A;  // [1, a1 .. an]
    Eigen::MatrixXd B;  // nu x (n + 1), lag 0 first
};

// A(q) y = sum_j B_j(q) u_j + C(q) e, the ARMAX form of a Box-Jenkins model.
struct ArmaxNoiseModel {
    Eigen::VectorXd A;
    Eigen::MatrixXd B;
    Eigen::VectorXd C;
};

// Output and state trajectories of a simulation: row t holds y(t) and x(t).
struct Simulation {
    Eigen::MatrixXd Y;  // N x ny
    Eigen::MatrixXd X;  // N x n
};

// Checks that the four matrices fit together (A square, B with n rows, C with n columns, D
// ny x nu); `who` names the calling routine in the ValueError text.
void check_statespace(const StateSpace& ss, const char* who, bool finite = true);

// Simulates the model from the zero state over the rows of U (N x nu).
Simulation dsssim(const StateSpace& ss, const Eigen::MatrixXd& U);

// Observer-canonical realisation of A(q) y = sum_j B_j(q) u_j with len(A) - 1 states.
// A is normalised by A[0]; rows of B shorter than A are padded with zeros, longer rows are
// accepted only when their extra trailing entries are zero.
StateSpace armax2ss(const Eigen::VectorXd& A, const Eigen::MatrixXd& B);

// Common monic denominator and numerator rows (one per input, n + 1 coefficients) of a
// one-output model.
ArmaxModel ss2armax(const StateSpace& ss);

// The block of output i (0-based) of the stacked model, cut out by the offsets of ORDS.
StateSpace get_sub(const StateSpace& ss, const std::vector<Index>& ORDS, Index i);

// Block-diagonal join [[X, 0], [0, Y]] (a 0 x 0 operand adds nothing).
Eigen::MatrixXd tt_ac(const Eigen::MatrixXd& X, const Eigen::MatrixXd& Y);

// Row stack [X; Y]; the column counts must agree, except that a 0 x 0 operand adds nothing.
Eigen::MatrixXd tt_bd(const Eigen::MatrixXd& X, const Eigen::MatrixXd& Y);

// The stacked model converted from normalised to engineering units:
// B[:, j] / STDu[j], C[k, :] * STDy[k], D[k, j] * STDy[k] / STDu[j]; A unchanged.
StateSpace unscale(const StateSpace& ss, const Eigen::VectorXd& STDu, const Eigen::VectorXd& STDy,
                   const std::vector<Index>& ORDS);

// Column k*nu + j of M multiplied by STDy[k] / STDu[j] (nu = len(STDu), ny = len(STDy)).
Eigen::MatrixXd frunscal(const Eigen::MatrixXd& M, const Eigen::VectorXd& STDu,
                         const Eigen::VectorXd& STDy);

// Static gain D + C (I - A)^-1 B, ny x nu; a pole at z = 1 raises LinAlgError.
Eigen::MatrixXd d_gain(const StateSpace& ss);

// Scales each output (its rows of C and D) so that its static gain from its paired input
// (input k for a square model, input 0 for a one-input model) becomes K. The gain of a model
// with a pole of magnitude rho or more is not trusted: such a model is returned unchanged.
// A zero or non-finite gain of a model within rho raises ValueError.
StateSpace gainmodifyss(const StateSpace& ss, double K, double rho);

// Box-Jenkins y = B/F u + C/D e to ARMAX: (F*D) y = (B*D) u + (C*F) e, products being
// polynomial products (full convolutions).
ArmaxNoiseModel bj2armax(const Eigen::VectorXd& F, const Eigen::MatrixXd& B,
                         const Eigen::VectorXd& C, const Eigen::VectorXd& D);

}  // namespace vqcommon
