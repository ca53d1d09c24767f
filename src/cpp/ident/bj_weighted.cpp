// The passes of bj_weighted.hpp, with the weighted normal equations built directly.
//
// With z = e^(-jw), input l's process regressors at a frequency are -z^i W G (for a_i, i = 1..n) and z^i W
// (for b_li, i = 0..n), W the pass's weight and G the high-order response of input l.  The real problem
// stacks the real and the imaginary parts of these equations, so each normal-matrix entry is
// Re sum_f conj(x_f) y_f of two regressors, and it depends on the lag difference k only:
//     a-a   sum |W G|^2 cos(k w)          b-b   sum |W|^2 cos(k w)
//     a-b   -Re sum h e^(jkw)             with h = conj(G) |W|^2,
// and the right-hand side takes the same sums at k = p (a_p) and -q (b_lq).  One product of the cos / sin
// tables with the grid columns |W G|^2, |W|^2, Re h, Im h of every input gives all of them (Toeplitz blocks);
// the stacked regressor matrix of 2 nf nu rows is never formed.  Polynomials are evaluated on the grid from
// the same tables, made once per reduction problem and shared by the orders reduced on it.
#include "ident/bj_weighted.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <utility>

#include <Eigen/Dense>

#include "errors.hpp"
#include "numeric/lstsq.hpp"
#include "numeric/lu.hpp"
#include "numeric/npshape.hpp"
#include "numeric/pyindex.hpp"
#include "numeric/zeros.hpp"
#include "vqcommon/freqresp.hpp"
#include "vqcommon/polynomials.hpp"

namespace velmorapid::ident {

using Eigen::MatrixXcd;
using Eigen::MatrixXd;
using Eigen::VectorXcd;
using Eigen::VectorXd;
using cplx = std::complex<double>;

namespace {

// Orders and pass counts beyond these cannot be held in memory (and would overflow the sizes).
constexpr Index max_order = Index(1) << 24;
constexpr Index max_passes = Index(1) << 40;

// z^k = e^(-jkw) on the grid for k = 0..K: C = cos(k w), Sn = -sin(k w), one row per frequency.
struct Powers {
    MatrixXd C, Sn;
    Powers(const VectorXd& w, Index K) : C(w.size(), K + 1), Sn(w.size(), K + 1) {
        for (Index k = 0; k <= K; ++k)
            for (Index f = 0; f < w.size(); ++f) {
                const double a = static_cast<double>(k) * w[f];
                C(f, k) = std::cos(a);
                Sn(f, k) = -std::sin(a);
            }
    }
    // The polynomials in the columns of P (ascending powers of z) on the grid: re + j im.
    void evaluate(const MatrixXd& P, MatrixXd& re, MatrixXd& im) const {
        re.noalias() = C.leftCols(P.rows()).lazyProduct(P);
        im.noalias() = Sn.leftCols(P.rows()).lazyProduct(P);
    }
};

// 1 / a by its conjugate over |a|^2 (the grid values are far from overflow).
cplx reciprocal(cplx a) {
    const double d = std::norm(a);
    return {a.real() / d, -a.imag() / d};
}

// The weights of pass 0, with the host's errors for shapes that do not meet the nf x nu responses.
void check_first_weights(const MatrixXd& Weight1, Index nf, Index nu) {
    if (Weight1.rows() != nf && Weight1.rows() != 1) numeric::broadcast_operands_error({Weight1.rows()}, {nf});
    if (Weight1.cols() < nu) numeric::array_index(Weight1.cols(), Weight1.cols(), 1);  // the first column it lacks
}

// The process fit of one pass: the normal equations of the weighted equation error W (G A - B), solved
// directly.  All working arrays are sized once, at construction; J, the normal matrix of
// n + nu (n + 1) rows and columns, is made by the caller.
class ProcessFit {
public:
    ProcessFit(const Powers& z, const MatrixXcd& Gh, Index n, MatrixXd J)
        : z_(z), Gh_(Gh), n_(n), nu_(Gh.cols()), m_(J.rows()),
          M_(Gh.rows(), 3 * nu_), Mi_(Gh.rows(), nu_), CM_(n + 1, 3 * nu_), SM_(n + 1, nu_), J_(std::move(J)),
          rhs_(m_, 1) {}

    // th = [a_1 .. a_n, b_0 .. b_n of input 0, of input 1, ...] for the weights W (nf x nu).
    VectorXd solve(const MatrixXcd& W) {
        const Index nf = Gh_.rows(), n = n_, nu = nu_;
        for (Index l = 0; l < nu; ++l)
            for (Index f = 0; f < nf; ++f) {
                const cplx Wf = W(f, l), G = Gh_(f, l);
                const double w2 = std::norm(Wf);
                const cplx h = std::conj(G) * w2;
                M_(f, l) = std::norm(Wf * G);
                M_(f, nu + l) = w2;
                M_(f, 2 * nu + l) = h.real();
                Mi_(f, l) = h.imag();
            }
        CM_.noalias() = z_.C.leftCols(n + 1).transpose().lazyProduct(M_);
        SM_.noalias() = z_.Sn.leftCols(n + 1).transpose().lazyProduct(Mi_);

        // S_l[k] = Re sum h e^(jkw) = sum Re h cos(kw) - Im h sin(kw), for |k| <= n
        auto S = [&](Index l, Index k) {
            return k >= 0 ? CM_(k, 2 * nu + l) + SM_(k, l) : CM_(-k, 2 * nu + l) - SM_(-k, l);
        };
        J_.setZero();
        for (Index p = 0; p < n; ++p) {
            for (Index q = 0; q < n; ++q) J_(p, q) = CM_.row(std::abs(p - q)).head(nu).sum();
            rhs_(p, 0) = -CM_.row(p + 1).head(nu).sum();
        }
        for (Index l = 0; l < nu; ++l) {
            const Index off = n + l * (n + 1);
            for (Index q = 0; q <= n; ++q) {
                for (Index p = 1; p <= n; ++p) J_(p - 1, off + q) = J_(off + q, p - 1) = -S(l, p - q);
                for (Index r = 0; r <= n; ++r) J_(off + q, off + r) = CM_(std::abs(q - r), nu + l);
                rhs_(off + q, 0) = S(l, -q);
            }
        }
        return numeric::lu_solve(J_, rhs_, "Singular matrix", numeric::Rcond::skip).x.col(0);
    }

private:
    const Powers& z_;
    const MatrixXcd& Gh_;
    Index n_, nu_, m_;
    MatrixXd M_, Mi_;   // grid columns |W G|^2, |W|^2, Re h (M_) and Im h (Mi_) of every input
    MatrixXd CM_, SM_;  // their sums against cos(kw) and -sin(kw), k = 0..n
    MatrixXd J_, rhs_;
};

// The noise fit of one pass: C / D ~ 1 / Ah by least squares on the equations D H - C = 0 over the grid,
// the regressors divided by the previous D (the right-hand side H - 1 is not).
class NoiseFit {
public:
    NoiseFit(const Powers& z, const VectorXcd& H, Index nv)
        : z_(z), H_(H), nv_(nv), R_(2 * H.size(), 2 * nv), rhs_(2 * H.size(), 1) {
        const Index nf = H.size();
        for (Index f = 0; f < nf; ++f) {
            rhs_(f, 0) = H[f].real() - 1.0;
            rhs_(nf + f, 0) = H[f].imag();
        }
    }

    // [c_1 .. c_nv, d_1 .. d_nv] for the regressor weights Dinv (nf values).
    VectorXd solve(const VectorXcd& Dinv) {
        const Index nf = H_.size(), nv = nv_;
        for (Index i = 1; i <= nv; ++i)
            for (Index f = 0; f < nf; ++f) {
                const cplx c = cplx(z_.C(f, i), z_.Sn(f, i)) * Dinv[f];
                const cplx d = -c * H_[f];
                R_(f, i - 1) = c.real();
                R_(nf + f, i - 1) = c.imag();
                R_(f, nv + i - 1) = d.real();
                R_(nf + f, nv + i - 1) = d.imag();
            }
        // minimum norm, NumPy's rcond=None rule; R is overwritten and filled again next pass
        return numeric::lstsq_tall(R_, rhs_, numeric::LstsqRule::numpy).x.col(0);
    }

private:
    const Powers& z_;
    const VectorXcd& H_;
    Index nv_;
    MatrixXd R_, rhs_;
};

// [1, x_0 .. x_{k-1}] with roots reflected into the unit circle.
VectorXd monic_stable(const Eigen::Ref<const VectorXd>& x) {
    VectorXd p(x.size() + 1);
    p[0] = 1.0;
    p.tail(x.size()) = x;
    return vqcommon::stabpoly(p);
}

}  // namespace

// The responses of the high-order model and the powers of z on the grid.
struct WeightedReduction::Grid {
    MatrixXcd Ghfr;  // B_l / Ah, one column per input
    VectorXcd Hhfr;  // 1 / Ah
    Powers z;
};

void check_dimensions(const MatrixXd& Bh, const MatrixXd& Weight, const VectorXd& w) {
    if (Bh.rows() != Weight.cols()) throw ValueError("Dimensions of Weight and Bh not compatible");
    if (w.size() != Weight.rows()) throw ValueError("Dimensions of Weight and w not compatible");
}

WeightedReduction::WeightedReduction(const VectorXd& Ah, const MatrixXd& Bh, const MatrixXd& Weight,
                                     const MatrixXd& Weight1, const VectorXd& w, Index highest_order)
    : Ah_(Ah), Bh_(Bh), Weight_(Weight), Weight1_(Weight1), w_(w), highest_(highest_order) {
    check_dimensions(Bh, Weight, w);
}

WeightedReduction::~WeightedReduction() = default;

BjModel WeightedReduction::reduce(Index n, Index iter, const BjModel* same_noise) {
    if (iter < 0) throw ValueError("negative dimensions are not allowed");
    if (iter == 0) throw ValueError("bj_weighted: iter must be at least 1 (no pass, no model to return)");
    if (iter > max_passes) throw MemoryError("Unable to allocate the fit errors of " + std::to_string(iter) + " passes");
    if (n < 0) throw ValueError("negative dimensions are not allowed");
    if (n > max_order) throw MemoryError("Unable to allocate the reduction of order " + std::to_string(n));
    const Index nu = Bh_.rows(), nf = w_.size();
    const Index nv = std::min(n, max_noise_order);
    // the normal matrix is the largest array: a size beyond memory fails here, before the grid tables
    MatrixXd J = numeric::zeros<MatrixXd>(n + nu * (n + 1), n + nu * (n + 1));
    if (!grid_ || grid_->z.C.cols() <= n) {
        Powers z(w_, std::max(n, highest_));
        if (grid_) {
            grid_->z = std::move(z);
        } else {
            MatrixXcd Ghfr = vqcommon::misofrq(Ah_, Bh_, w_);
            VectorXcd Hhfr = vqcommon::misofrq(Ah_, MatrixXd::Ones(1, 1), w_).col(0);
            grid_ = std::make_unique<Grid>(Grid{std::move(Ghfr), std::move(Hhfr), std::move(z)});
        }
    }
    const Powers& z = grid_->z;
    const MatrixXcd& Ghfr = grid_->Ghfr;
    const MatrixXd& Weight = Weight_;

    BjModel r;
    r.Loss = VectorXd::Zero(iter);
    ProcessFit process(z, Ghfr, n, std::move(J));
    NoiseFit noise(z, grid_->Hhfr, nv);
    MatrixXcd W_Ainv(nf, nu);
    VectorXcd Dinv = VectorXcd::Ones(nf);
    MatrixXd P(n + 1, 1 + nu), re(nf, 1 + nu), im(nf, 1 + nu);  // [Ap, Bp^T] and its values on the grid
    MatrixXd Pv(nv + 1, 1), rev(nf, 1), imv(nf, 1);              // Dp and its values

    check_first_weights(Weight1_, nf, nu);
    for (Index l = 0; l < nu; ++l)
        for (Index f = 0; f < nf; ++f) W_Ainv(f, l) = Weight1_(Weight1_.rows() == 1 ? 0 : f, l);

    for (Index k = 0; k < iter; ++k) {
        // process model and its weighted fit error
        const VectorXd th = process.solve(W_Ainv);
        r.Ap = monic_stable(th.head(n));
        r.Bp.resize(nu, n + 1);
        for (Index j = 0; j < nu; ++j) r.Bp.row(j) = th.segment(n + j * (n + 1), n + 1).transpose();
        P.col(0) = r.Ap;
        P.rightCols(nu) = r.Bp.transpose();
        z.evaluate(P, re, im);
        // the fit error, and Weight / Ap for the next pass
        double loss = 0.0;
        for (Index f = 0; f < nf; ++f) {
            const cplx Ainv = reciprocal(cplx(re(f, 0), im(f, 0)));
            for (Index l = 0; l < nu; ++l) {
                loss += std::norm(Weight(f, l) * (Ghfr(f, l) - cplx(re(f, 1 + l), im(f, 1 + l)) * Ainv));
                W_Ainv(f, l) = Weight(f, l) * Ainv;
            }
        }
        r.Loss[k] = loss;

        // noise model, then its denominator as the next pass's regressor weight
        if (same_noise) continue;
        const VectorXd thv = noise.solve(Dinv);
        r.Cp = monic_stable(thv.head(nv));
        r.Dp = monic_stable(thv.tail(nv));
        Pv.col(0) = r.Dp;
        z.evaluate(Pv, rev, imv);
        for (Index f = 0; f < nf; ++f) Dinv[f] = reciprocal(cplx(rev(f, 0), imv(f, 0)));
    }
    if (same_noise) {
        r.Cp = same_noise->Cp;
        r.Dp = same_noise->Dp;
    }
    return r;
}

BjModel bj_weighted(const VectorXd& Ah, const MatrixXd& Bh, const MatrixXd& Weight, const MatrixXd& Weight1,
                    Index n, Index iter, const VectorXd& w, const BjModel* same_noise) {
    return WeightedReduction(Ah, Bh, Weight, Weight1, w, n).reduce(n, iter, same_noise);
}

}  // namespace velmorapid::ident
