// State-space forms of the utility layer; conventions in statespace.hpp.
#include "vqcommon/statespace.hpp"

#include <cmath>
#include <complex>
#include <string>

#include "errors.hpp"
#include "numeric/lu.hpp"
#include "vqcommon/polynomials.hpp"

namespace vqcommon {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using velmorapid::ValueError;

namespace {

std::string dims(const MatrixXd& M) {
    return std::to_string(M.rows()) + " x " + std::to_string(M.cols());
}

void require_finite(const MatrixXd& M, const char* who, const char* name) {
    if (!M.allFinite())
        throw ValueError(std::string(who) + ": " + name + " must not contain NaN or inf");
}

void require_finite(const VectorXd& v, const char* who, const char* name) {
    if (!v.allFinite())
        throw ValueError(std::string(who) + ": " + name + " must not contain NaN or inf");
}

// Offsets of the blocks of a stacked model; checks ORDS against the state dimension n and
// the number of outputs ny.
std::vector<Index> block_offsets(const std::vector<Index>& ORDS, Index n, Index ny, const char* who) {
    // Block k owns the states off[k] up to off[k + 1] - 1, so ORDS = {2, 1} gives {0, 2, 3}. A
    // zero order makes an empty block, which describes an output with a direct term and no states.
    std::vector<Index> off(ORDS.size() + 1, 0);
    for (size_t k = 0; k < ORDS.size(); ++k) {
        if (ORDS[k] < 0)
            throw ValueError(std::string(who) + ": ORDS must hold block orders >= 0, got " +
                             std::to_string(ORDS[k]));
        // Comparing with the states still left, not with a sum, keeps off[k] <= n at every step,
        // so the running total cannot overflow however large an order is given.
        if (ORDS[k] > n - off[k])
            throw ValueError(std::string(who) + ": the block orders ORDS add up to more than the " +
                             std::to_string(n) + " states of A");
        off[k + 1] = off[k] + ORDS[k];
    }
    if (off.back() != n)
        throw ValueError(std::string(who) + ": the block orders ORDS add up to " +
                         std::to_string(off.back()) + " but A has " + std::to_string(n) + " states");
    if (static_cast<Index>(ORDS.size()) != ny)
        throw ValueError(std::string(who) + ": ORDS has " + std::to_string(ORDS.size()) +
                         " blocks but C has " + std::to_string(ny) + " output rows");
    return off;
}

// The poles: eigenvalues of A (none for zero states).
Eigen::VectorXcd eigenvalues(const MatrixXd& A) {
    // An empty pole list makes poly return [1], so ss2armax needs no special case for a static
    // model.
    if (A.rows() == 0) return Eigen::VectorXcd();
    Eigen::EigenSolver<MatrixXd> es(A, false);
    if (es.info() != Eigen::Success) throw velmorapid::LinAlgError("Eigenvalues did not converge");
    return es.eigenvalues();
}

}  // namespace

// The order of the tests matters: n is read from the rows of A and the later comparisons rely on
// it. With finite = false the shapes alone are tested, and NaN or infinite entries pass.
void check_statespace(const StateSpace& ss, const char* who, bool finite) {
    const std::string w(who);
    const Index n = ss.A.rows();
    if (ss.A.cols() != n) throw ValueError(w + ": A must be square, got " + dims(ss.A));
    if (ss.B.rows() != n)
        throw ValueError(w + ": B must have as many rows as A (" + std::to_string(n) + "), got " + dims(ss.B));
    if (ss.C.cols() != n)
        throw ValueError(w + ": C must have as many columns as A (" + std::to_string(n) + "), got " +
                         dims(ss.C));
    if (ss.D.rows() != ss.C.rows() || ss.D.cols() != ss.B.cols())
        throw ValueError(w + ": D must be " + std::to_string(ss.C.rows()) + " x " + std::to_string(ss.B.cols()) +
                         " (rows of C x columns of B), got " + dims(ss.D));
    if (finite) {
        require_finite(ss.A, who, "A");
        require_finite(ss.B, who, "B");
        require_finite(ss.C, who, "C");
        require_finite(ss.D, who, "D");
    }
}

Simulation dsssim(const StateSpace& ss, const MatrixXd& U) {
    check_statespace(ss, "dsssim");
    const Index n = ss.A.rows(), nu = ss.B.cols(), N = U.rows();
    if (U.cols() != nu)
        throw ValueError("dsssim: u must have one column per input (" + std::to_string(nu) + "), got " + dims(U));
    if (N == 0) throw ValueError("dsssim: u has no samples (no rows)");
    require_finite(U, "dsssim", "u");
    // BU (n x N) and the states (n x N) as columns, one per sample; y follows in one product.
    const MatrixXd BU = ss.B * U.transpose();
    // With n = 0 the matrix stays 0 x N, C * Xt is then a ny x N zero matrix, and the output
    // reduces to D u.
    MatrixXd Xt(n, N);
    if (n > 0 && N > 0) {
        // The simulation starts at rest, and the N == 0 test above guarantees that this column
        // exists.
        Xt.col(0).setZero();
        // Runs x(t) = A x(t - 1) + B u(t - 1), so the last input sample reaches the output through
        // D alone. For A = 0.5, B = 1 and a constant input of 1, the states are 0, 1, 1.5. Source
        // and target are different columns, which is what makes noalias valid here.
        for (Index t = 1; t < N; ++t) Xt.col(t).noalias() = ss.A * Xt.col(t - 1) + BU.col(t - 1);
    }
    Simulation sim;
    sim.Y = (ss.C * Xt + ss.D * U.transpose()).transpose();
    sim.X = Xt.transpose();
    return sim;
}

// Builds the observer canonical form: the negated coefficients of a fill the first column of A,
// ones sit above its diagonal, and C picks the first state. For Ain = [2, -1] and Bin = [1, 3],
// division by 2 gives a = [1, -0.5], b = [0.5, 1.5], hence A = 0.5, B = 1.5 + 0.5 * 0.5 = 1.75, C
// = 1, D = 0.5.
StateSpace armax2ss(const VectorXd& Ain, const MatrixXd& Bin) {
    if (Ain.size() == 0) throw ValueError("armax2ss: A must have at least one coefficient");
    if (Bin.rows() == 0 || Bin.cols() == 0) throw ValueError("armax2ss: B must have at least one row and one column");
    require_finite(Ain, "armax2ss", "A");
    require_finite(Bin, "armax2ss", "B");
    if (Ain[0] == 0.0) throw ValueError("armax2ss: the leading coefficient A[0] must not be zero");
    const Index n = Ain.size() - 1, nu = Bin.rows();
    // Surplus columns are accepted when they are exactly zero, since dropping them leaves the
    // model unchanged; the tolerance of 0.0 makes even a tiny coefficient an error.
    if (Bin.cols() > n + 1 && !Bin.rightCols(Bin.cols() - n - 1).isZero(0.0))
        throw ValueError("armax2ss: B has " + std::to_string(Bin.cols()) + " coefficients per row, more than A (" +
                         std::to_string(n + 1) + "); the model has no realisation with len(A) - 1 states");
    const VectorXd a = Ain / Ain[0];
    MatrixXd b = MatrixXd::Zero(nu, n + 1);  // b.col(k) = coefficients of lag k, one per input
    const Index nb = std::min<Index>(Bin.cols(), n + 1);
    // Numerator and denominator are divided by the same A[0], which keeps their ratio; lags that
    // Bin does not supply remain zero.
    b.leftCols(nb) = Bin.leftCols(nb) / Ain[0];

    StateSpace ss;
    ss.A = MatrixXd::Zero(n, n);
    ss.B = MatrixXd(n, nu);
    ss.C = MatrixXd::Zero(1, n);
    ss.D = b.col(0).transpose();
    for (Index k = 0; k < n; ++k) {
        ss.A(k, 0) = -a[k + 1];
        if (k + 1 < n) ss.A(k, k + 1) = 1.0;
        // D already passes b_0 u straight to the output, and that part also returns through the a
        // coefficients, so a[k + 1] * b_0 is taken off to leave b_(k+1) as the net coefficient of
        // that lag.
        ss.B.row(k) = (b.col(k + 1) - a[k + 1] * b.col(0)).transpose();
    }
    if (n > 0) ss.C(0, 0) = 1.0;
    return ss;
}

// Reverses armax2ss up to the normalisation by A[0]. With A = 0.5, B = 1.75, C = 1, D = 0.5 the
// polynomial is [1, -0.5], the Markov parameters are 0.5 and 1.75, and the numerator becomes [0.5,
// 1.75 - 0.5 * 0.5] = [0.5, 1.5]. Lags 0 to n suffice because, by the Cayley-Hamilton theorem, the
// product vanishes beyond lag n.
ArmaxModel ss2armax(const StateSpace& ss) {
    check_statespace(ss, "ss2armax");
    if (ss.C.rows() != 1)
        throw ValueError("ss2armax: the model must have one output (C with one row), got C " + dims(ss.C));
    const Index n = ss.A.rows(), nu = ss.B.cols();
    ArmaxModel m;
    // A is real, so its complex eigenvalues come in conjugate pairs and poly loses nothing but
    // rounding when it drops the imaginary parts.
    m.A = poly(eigenvalues(ss.A));  // characteristic polynomial, monic
    // Markov parameters h_0 = D, h_k = C A^(k-1) B; b_k = sum_{i<=k} a_i h_(k-i).
    MatrixXd h(nu, n + 1);
    h.col(0) = ss.D.row(0).transpose();
    MatrixXd AkB = ss.B;
    for (Index k = 1; k <= n; ++k) {
        h.col(k) = (ss.C * AkB).row(0).transpose();
        // On entry to step k, AkB holds A^(k-1) B; the product after the last step would go unused
        // and is skipped.
        if (k < n) AkB = ss.A * AkB;
    }
    m.B = MatrixXd::Zero(nu, n + 1);
    for (Index k = 0; k <= n; ++k)
        for (Index i = 0; i <= k; ++i) m.B.col(k) += m.A[i] * h.col(k - i);
    return m;
}

// Takes the diagonal block of A for output i, with the matching rows of B and columns of C.
// Couplings between blocks are not read, so the result reproduces output i when A is block
// diagonal and row i of C is zero outside its block. For ORDS = {2, 1} and i = 1 the block starts
// at state 2 and has order 1.
StateSpace get_sub(const StateSpace& ss, const std::vector<Index>& ORDS, Index i) {
    check_statespace(ss, "get_sub", false);
    const std::vector<Index> off = block_offsets(ORDS, ss.A.rows(), ss.C.rows(), "get_sub");
    const Index ny = static_cast<Index>(ORDS.size());
    if (i < 0 || i >= ny)
        throw velmorapid::IndexError("get_sub: output index " + std::to_string(i) + " is out of range for " +
                                     std::to_string(ny) + " outputs");
    const Index o = off[i], nk = ORDS[i];
    StateSpace sub;
    sub.A = ss.A.block(o, o, nk, nk);
    sub.B = ss.B.middleRows(o, nk);
    sub.C = ss.C.block(i, o, 1, nk);
    sub.D = ss.D.row(i);
    return sub;
}

// Joining A and C of two models this way, and B and D with tt_bd, gives one model with shared
// inputs and stacked outputs, the layout get_sub takes apart. A 0 x 0 argument returns the other
// matrix.
MatrixXd tt_ac(const MatrixXd& X, const MatrixXd& Y) {
    MatrixXd J = MatrixXd::Zero(X.rows() + Y.rows(), X.cols() + Y.cols());
    J.topLeftCorner(X.rows(), X.cols()) = X;
    J.bottomRightCorner(Y.rows(), Y.cols()) = Y;
    return J;
}

MatrixXd tt_bd(const MatrixXd& X, const MatrixXd& Y) {
    // A 0 x 0 matrix counts as nothing yet, so stacking can start from it; a matrix with no rows
    // but some columns still has to match in width.
    if (X.rows() == 0 && X.cols() == 0) return Y;
    if (Y.rows() == 0 && Y.cols() == 0) return X;
    if (X.cols() != Y.cols())
        throw ValueError("tt_bd: X and Y must have the same number of columns, got " + dims(X) + " and " + dims(Y));
    MatrixXd J(X.rows() + Y.rows(), X.cols());
    J << X, Y;
    return J;
}

namespace {

// Checks STDu and STDy (finite, STDu non-zero) for the unit conversions.
void check_std(const VectorXd& STDu, const VectorXd& STDy, const char* who) {
    require_finite(STDu, who, "STDu");
    require_finite(STDy, who, "STDy");
    for (Index j = 0; j < STDu.size(); ++j)
        if (STDu[j] == 0.0)
            throw ValueError(std::string(who) + ": STDu[" + std::to_string(j) + "] is zero; input " +
                             std::to_string(j) + " cannot be converted to engineering units");
}

}  // namespace

// Replaces the input by u / STDu and multiplies the output by STDy; the states keep their scale,
// so A and the poles do not change. With STDu = 2 and STDy = 6 the gain grows threefold.
StateSpace unscale(const StateSpace& ss, const VectorXd& STDu, const VectorXd& STDy,
                   const std::vector<Index>& ORDS) {
    check_statespace(ss, "unscale");
    // Called for its checks; the offsets are not needed because the scaling works on whole rows
    // and columns.
    block_offsets(ORDS, ss.A.rows(), ss.C.rows(), "unscale");
    if (STDu.size() != ss.B.cols())
        throw ValueError("unscale: STDu must hold one value per input (" + std::to_string(ss.B.cols()) + "), got " +
                         std::to_string(STDu.size()));
    if (STDy.size() != ss.C.rows())
        throw ValueError("unscale: STDy must hold one value per output (" + std::to_string(ss.C.rows()) + "), got " +
                         std::to_string(STDy.size()));
    check_std(STDu, STDy, "unscale");
    const VectorXd inv_u = STDu.cwiseInverse();
    StateSpace e;
    e.A = ss.A;
    e.B = ss.B * inv_u.asDiagonal();
    e.C = STDy.asDiagonal() * ss.C;
    e.D = STDy.asDiagonal() * ss.D * inv_u.asDiagonal();
    return e;
}

MatrixXd frunscal(const MatrixXd& M, const VectorXd& STDu, const VectorXd& STDy) {
    const Index nu = STDu.size(), ny = STDy.size();
    if (M.cols() != nu * ny)
        throw ValueError("frunscal: M must have len(STDu) * len(STDy) = " + std::to_string(nu * ny) +
                         " columns, got " + dims(M));
    check_std(STDu, STDy, "frunscal");
    MatrixXd R(M.rows(), M.cols());
    // Column k * nu + j belongs to output k and input j, so with two inputs column 3 is output 1,
    // input 1. The factor is the one unscale applies to that channel.
    for (Index k = 0; k < ny; ++k)
        for (Index j = 0; j < nu; ++j) R.col(k * nu + j) = M.col(k * nu + j) * (STDy[k] / STDu[j]);
    return R;
}

// Computes D + C (I - A)^-1 B by solving for X instead of forming the inverse: A = 0.5, B = C = 1,
// D = 0 gives 2. Stability is not tested, so an unstable model also yields a number.
MatrixXd d_gain(const StateSpace& ss) {
    check_statespace(ss, "d_gain");
    const Index n = ss.A.rows();
    if (n == 0) return ss.D;
    const MatrixXd IA = MatrixXd::Identity(n, n) - ss.A;
    const MatrixXd X =
        velmorapid::numeric::lu_solve(IA, ss.B, "d_gain: I - A is singular (a pole at z = 1); the static gain is not defined").x;
    return ss.D + ss.C * X;
}

StateSpace gainmodifyss(const StateSpace& ss, double K, double rho) {
    check_statespace(ss, "gainmodifyss");
    if (!std::isfinite(K)) throw ValueError("gainmodifyss: the target gain must be finite");
    if (!(rho > 0.0) || !std::isfinite(rho))
        throw ValueError("gainmodifyss: the pole radius limit must be a positive finite number");
    const Index ny = ss.C.rows(), nu = ss.B.cols();
    if (nu != 1 && nu != ny)
        throw ValueError("gainmodifyss: the model must have one input or as many inputs as outputs, got " +
                         std::to_string(nu) + " inputs and " + std::to_string(ny) + " outputs");
    const Eigen::VectorXcd poles = eigenvalues(ss.A);
    // This exit must stay ahead of d_gain: with rho <= 1 a model with a pole at z = 1 comes back
    // unchanged instead of failing in the singular solve.
    if (poles.size() > 0 && poles.cwiseAbs().maxCoeff() >= rho) return ss;
    const MatrixXd G = d_gain(ss);
    StateSpace m = ss;
    for (Index k = 0; k < ny; ++k) {
        // With one input each output uses its own gain from it; otherwise output k is matched to
        // input k, and its gains from the other inputs are scaled by the same factor.
        const double g = G(k, nu == 1 ? 0 : k);
        const double s = K / g;
        if (g == 0.0 || !std::isfinite(s))
            throw ValueError("gainmodifyss: the static gain of output " + std::to_string(k) +
                             " is zero or not finite; it cannot be scaled to the target gain");
        // Scaling C and D together multiplies the whole response of output k and leaves the
        // dynamics alone: a gain of 2 and a target of 5 give the factor 2.5. K = 0 silences the
        // output.
        m.C.row(k) *= s;
        m.D.row(k) *= s;
    }
    return m;
}

// Multiplies y = (B / F) u + (C / D) e through by F D, giving (F D) y = (B D) u + (C F) e. F = [1,
// -0.5] and D = [1, 0.2] give A = [1, -0.3, -0.1], and B = [0, 2] becomes [0, 2, 0.4]. Common
// factors are not cancelled.
ArmaxNoiseModel bj2armax(const VectorXd& F, const MatrixXd& B, const VectorXd& C, const VectorXd& D) {
    if (F.size() == 0 || C.size() == 0 || D.size() == 0 || B.rows() == 0 || B.cols() == 0)
        throw ValueError("bj2armax: the polynomials must not be empty");
    require_finite(F, "bj2armax", "A");
    require_finite(B, "bj2armax", "B");
    require_finite(C, "bj2armax", "C");
    require_finite(D, "bj2armax", "D");
    ArmaxNoiseModel m;
    m.A = convolve(F, D);
    m.B = MatrixXd(B.rows(), B.cols() + D.size() - 1);
    for (Index j = 0; j < B.rows(); ++j) m.B.row(j) = convolve(B.row(j).transpose(), D).transpose();
    m.C = convolve(C, F);
    return m;
}

}  // namespace vqcommon
