// Per-frequency matrix algebra (frequency_matrices.hpp): each row of an operand is mapped
// as the row-major matrix of its frequency.

// Eigen's blocked Householder products, which the complex eigenvalue solver reaches, trip
// GCC's maybe-uninitialized analysis (a false positive inside Eigen).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "loops/frequency_matrices.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

#include "errors.hpp"
#include "numeric/npshape.hpp"
#include "numeric/zeros.hpp"
#include "vqcommon/freqresp.hpp"

namespace velmorapid::loops {
namespace {

using Eigen::Index;
using cplx = std::complex<double>;
using Square = Eigen::Matrix<cplx, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ConstBlock = Eigen::Map<const Square>;
using Block = Eigen::Map<Square>;

// rows * cols elements of a matrix of each frequency.
Index elements(Index rows, Index cols, const char* fn) {
    if (rows < 0 || cols < 0) throw ValueError(std::string(fn) + ": negative dimensions are not allowed");
    Index n = 0;
    if (__builtin_mul_overflow(rows, cols, &n)) throw ValueError(std::string(fn) + ": Maximum allowed dimension exceeded");
    return n;
}

// An operand of Nw rows holding a rows x cols matrix per row.
void require_layout(const FrMatrix& X, Index rows, Index cols, Index Nw, const char* fn, const char* what) {
    if (X.rows() != Nw || X.cols() != elements(rows, cols, fn))
        throw ValueError(std::string(fn) + ": " + what + " must have one row per frequency (" + std::to_string(Nw) +
                         ") and " + std::to_string(rows * cols) + " columns for a " + std::to_string(rows) + " x " +
                         std::to_string(cols) + " matrix, got shape " + numeric::shape_text({X.rows(), X.cols()}));
}

// z 2^e, exact unless it leaves the range of doubles.
cplx times_pow2(cplx z, int e) { return {std::ldexp(z.real(), e), std::ldexp(z.imag(), e)}; }

}  // namespace

FrMatrix fr_pid(const Eigen::MatrixXd& Scd, const Eigen::MatrixXd& Rcd, const Eigen::VectorXd& w) {
    if (Scd.rows() != Rcd.rows())
        throw ValueError("fr_pid: Scd and Rcd must hold one row per loop each, got " + std::to_string(Scd.rows()) +
                         " and " + std::to_string(Rcd.rows()) + " rows");
    const Index n = Scd.rows(), Nw = w.size();
    FrMatrix X = numeric::zeros<FrMatrix>(Nw, elements(n, n, "fr_pid"));
    for (Index i = 0; i < Nw; ++i) {
        const cplx zm1 = std::exp(cplx(0.0, -w[i]));
        for (Index j = 0; j < n; ++j)
            X(i, j * n + j) = vqcommon::horner(Scd.row(j), zm1) / vqcommon::horner(Rcd.row(j), zm1);
    }
    return X;
}

FrMatrix fr_multiply(const FrMatrix& X, Index rx, Index cx, const FrMatrix& Y, Index ry, Index cy, Index Nw) {
    require_layout(X, rx, cx, Nw, "fr_multiply", "X");
    require_layout(Y, ry, cy, Nw, "fr_multiply", "Y");
    if (cx != ry)
        throw ValueError("fr_multiply: a " + std::to_string(rx) + " x " + std::to_string(cx) +
                         " matrix cannot multiply a " + std::to_string(ry) + " x " + std::to_string(cy) + " matrix");
    FrMatrix Z = numeric::zeros<FrMatrix>(Nw, elements(rx, cy, "fr_multiply"));
    for (Index i = 0; i < Nw; ++i)
        Block(Z.row(i).data(), rx, cy).noalias() = ConstBlock(X.row(i).data(), rx, cx) * ConstBlock(Y.row(i).data(), ry, cy);
    return Z;
}

FrMatrix fr_identity(Index n, Index Nw) {
    FrMatrix X = numeric::zeros<FrMatrix>(Nw, elements(n, n, "fr_identity"));
    for (Index j = 0; j < n; ++j) X.col(j * n + j).setOnes();
    return X;
}

FrMatrix fr_inverse(const FrMatrix& X, Index n, Index Nw) {
    require_layout(X, n, n, Nw, "fr_inverse", "X");
    FrMatrix Z = numeric::zeros<FrMatrix>(Nw, n * n);
    Eigen::PartialPivLU<Eigen::MatrixXcd> lu(n);
    for (Index i = 0; i < Nw; ++i) {
        lu.compute(ConstBlock(X.row(i).data(), n, n));
        // LAPACK's rule: singular when a pivot of the factorisation is exactly zero
        if ((lu.matrixLU().diagonal().array() == cplx(0.0)).any()) throw LinAlgError("Singular matrix");
        Block(Z.row(i).data(), n, n) = lu.inverse();
    }
    return Z;
}

Eigen::MatrixXd fr_square(const Eigen::MatrixXd& BND, Index nu, Index ny) {
    elements(nu, ny, "fr_square");
    Eigen::MatrixXd B = numeric::zeros<Eigen::MatrixXd>(BND.rows(), elements(ny, ny, "fr_square"));
    for (Index r = 0; r < ny; ++r) {
        for (Index c = 0; c < ny; ++c) {
            const Index col = r * nu + c;  // below nu * ny
            if (col >= BND.cols())
                throw IndexError("fr_square: index " + std::to_string(col) + " is out of bounds for axis 1 with size " +
                                 std::to_string(BND.cols()));
            B.col(r * ny + c) = BND.col(col);
        }
    }
    return B;
}

FrMatrix fr_eig(const FrMatrix& X, Index n, Index Nw) {
    require_layout(X, n, n, Nw, "fr_eig", "X");
    FrMatrix E = numeric::zeros<FrMatrix>(Nw, n);
    if (n == 0) return E;
    Eigen::ComplexEigenSolver<Eigen::MatrixXcd> es(n);
    std::vector<Index> order(static_cast<std::size_t>(n));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (Index i = 0; i < Nw; ++i) {
        const ConstBlock M(X.row(i).data(), n, n);
        if (!M.allFinite()) {
            E.row(i).setConstant(cplx(nan, nan));
            continue;
        }
        if (n == 1) {
            E(i, 0) = M(0, 0);
            continue;
        }
        // The solver runs on the matrix scaled to entries of about unit size by a power of 2
        // (exact), as LAPACK scales one whose norm is near the ends of the range: entries near
        // 1e300 or 1e-300 would overflow or vanish in its products.
        const double largest = M.cwiseAbs().maxCoeff();
        const int e = largest > 0 ? std::ilogb(largest) : 0;
        es.compute(M.unaryExpr([e](cplx z) { return times_pow2(z, -e); }), /*computeEigenvectors=*/false);
        if (es.info() != Eigen::Success) throw LinAlgError("Eigenvalues did not converge");
        const Eigen::VectorXcd& lambda = es.eigenvalues();
        std::iota(order.begin(), order.end(), Index(0));
        std::stable_sort(order.begin(), order.end(),
                         [&](Index a, Index b) { return std::abs(lambda[a]) > std::abs(lambda[b]); });
        for (Index j = 0; j < n; ++j) E(i, j) = times_pow2(lambda[order[static_cast<std::size_t>(j)]], e);
    }
    return E;
}

}  // namespace velmorapid::loops
