// Polynomial helpers, root stabilisation and zero-order-hold conversions.
//
// Conventions: continuous-time rows are in descending powers of s; discrete rows in
// ascending powers of q^-1 (lag 0 first), so the roots of a discrete row p are those of
// z^n p(z^-1), the same numbers as for the row read in descending powers of z.
//
// Choices made once for the whole system:
//  - roots: NumPy's rule (leading zeros dropped, trailing zeros give roots at 0, the
//    rest the eigenvalues of the companion matrix).
//  - stabpoly reflects every root outside the unit circle to 1/conj(r), keeps the
//    leading coefficient, and returns its input bit for bit when no root moves (roots
//    on the circle stay).
//  - c2dm2 discretises by the matrix exponential of the controllable realisation with
//    its input held (zero-order hold).  Exact leading zeros of num and den count as
//    absent ([0, a, b] is a s + b); both results are as long as the given den, a dropped
//    leading zero of den coming back as a trailing zero of both rows (the same
//    polynomials in q^-1), so [0, 1] / [0, 1] gives [1, 0] / [1, 0].  dend is monic
//    (dend[0] = 1), and a den of degree 0 gives the static gain [K] / [1].  Poles at 0
//    (integrators) are fine.
//  - d2cm2 inverts it for first- and second-order models: the discrete poles map to
//    s = log(z) / T (a real pole must be positive; a complex pair maps to a real pair),
//    the continuous denominator is monic, and the numerator is the one whose
//    discretisation is the given numerator; a discrete numerator with an exact zero at
//    lag 0 gives an exact 0 as the leading continuous coefficient.
//  - Design routines (stabpoly, c2dm2, d2cm2) raise ValueError for empty rows,
//    non-finite coefficients, an all-zero denominator and a sample time that is not a
//    positive finite number.
#pragma once

#include <Eigen/Dense>

#include "vqcommon/filters.hpp"

namespace vqcommon {

// Roots of p (descending powers), as numpy.roots.
Eigen::VectorXcd roots(const Eigen::VectorXd& p);

// Monic polynomial (descending powers) with the given roots, built as numpy.poly by
// repeated convolution with [1, -r]; poly drops the imaginary parts, which cancel for
// roots in conjugate pairs.
Eigen::VectorXcd poly_complex(const Eigen::VectorXcd& r);
Eigen::VectorXd poly(const Eigen::VectorXcd& r);

// Full linear convolution (polynomial product) of two rows, length m + n - 1.
Eigen::VectorXd convolve(const Eigen::VectorXd& a, const Eigen::VectorXd& b);

// p with its roots outside the unit circle reflected inside (see above).  A row that the
// Schur-Cohn test finds stable with a margin is returned without solving for its roots.
Eigen::VectorXd stabpoly(const Eigen::VectorXd& p);

// Whether every root of the discrete row p lies strictly inside the circle of radius rho > 0
// (Schur-Cohn test; false for a leading zero or non-finite coefficients).
bool inside_radius(const Eigen::VectorXd& p, double rho);
inline constexpr double stable_margin_radius = 1.0 - 1.0 / 1024;

// Zero-order-hold discretisation of num(s)/den(s) at sample time T; results in
// ascending powers of q^-1, the b and a of lfilter.
DiscreteTF c2dm2(const Eigen::VectorXd& num, const Eigen::VectorXd& den, double T);

// Continuous model (descending powers of s) of num(s)/den(s) whose zero-order-hold
// discretisation at T is the discrete num/den of first or second order.
struct ContinuousTF {
    Eigen::VectorXd num;
    Eigen::VectorXd den;
};
ContinuousTF d2cm2(const Eigen::VectorXd& num, const Eigen::VectorXd& den, double T);

}  // namespace vqcommon
