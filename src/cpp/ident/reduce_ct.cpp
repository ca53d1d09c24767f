// The continuous-time reduction in the order of its steps: per pair (outputs outer, inputs inner) the
// order choice on [ERR1, 1.4 ERR2], the chosen model through d2cm2 with its step response, then the
// first-order model and its step response; after the loop the diagonal pairs' tuning rows.  Step
// responses are those of the discrete models themselves, lfilter([0]*Delay + b, a, ones(3000)).
#include "ident/reduce_ct.hpp"

#include <cmath>
#include <string>

#include "errors.hpp"
#include "numeric/npshape.hpp"
#include "numeric/pyindex.hpp"
#include "vqcommon/filters.hpp"

namespace velmorapid::ident {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// M[i, j] with NumPy's error for an index beyond the table (a table of a replaced reduction may be small).
double at(const MatrixXd& M, Index i, Index j) {
    return M(numeric::array_index(i, M.rows(), 0), numeric::array_index(j, M.cols(), 1));
}

// v[k] of a d2cm2 result.
double entry(const VectorXd& v, Index k) { return v[numeric::array_index(k, v.size())]; }

// Column `col` of `out` = the response of q^-D b(q) / a(q) to a unit step at sample 0 (zeros before D).
void step_response(const VectorXd& b, const VectorXd& a, Index D, MatrixXd& out, Index col) {
    if (D < 0) throw ValueError("negative dimensions are not allowed");
    const Index N = out.rows();
    if (D >= N) return;  // the column stays zero
    out.col(col).tail(N - D) = vqcommon::lfilter(b, a, VectorXd(VectorXd::Ones(N - D)));
}

// np.argmin([e1, e2]): the first NaN wins, on equal values the first index.
int weighted_choice(double e1, double e2) {
    if (std::isnan(e1)) return 0;
    if (std::isnan(e2)) return 1;
    return e2 < e1 ? 1 : 0;
}

VectorXd row2(double x0, double x1) { return VectorXd{{x0, x1}}; }
VectorXd row3(double x0, double x1, double x2) { return VectorXd{{x0, x1, x2}}; }

class DirectServices final : public ReduceCtServices {
public:
    DirectServices(const MatrixXi64& Delay, const std::vector<long>& CV_INT, double Tident)
        : Delay_(Delay), CV_INT_(CV_INT), Tident_(Tident) {}

    vqcommon::ContinuousTF d2cm2(const VectorXd& num, const VectorXd& den) override {
        return vqcommon::d2cm2(num, den, Tident_);
    }
    bool cv_int_equals(Index i, long v) override {
        if (i >= static_cast<Index>(CV_INT_.size())) throw IndexError("list index out of range");
        return CV_INT_[static_cast<std::size_t>(i)] == v;
    }
    Index delay(Index i, Index j) override { return static_cast<Index>(Delay_(i, j)); }

private:
    const MatrixXi64& Delay_;
    const std::vector<long>& CV_INT_;
    double Tident_;
};

}  // namespace

PairReductions pair_reductions(const ReduceSisoResult& order1, const ReduceSisoResult& order2) {
    return {order1.ERR, order1.Num1, order1.Den1, order2.ExtrDl, order2.ERR, order2.Num1, order2.Den1, order2.Num2,
            order2.Den2};
}

ReduceCtResult continuous_models(const PairReductions& p, ReduceCtServices& s) {
    return continuous_models(p.ERR1.rows(), p.ERR1.cols(), p, s);
}

ReduceCtResult continuous_models(Index ny, Index nu, const PairReductions& p, ReduceCtServices& s) {
    const Index N = kReduceCtSamples;
    ReduceCtResult r;
    for (MatrixXd* M : {&r.Ac1, &r.Ac2, &r.Ac3, &r.Bc1, &r.Bc2, &r.Bc3, &r.Ac1_1, &r.Bc1_1, &r.ORDER})
        M->setZero(ny, nu);
    r.STP.setZero(N, ny * nu);
    r.STP1.setZero(N, ny * nu);

    for (Index i = 0; i < ny; ++i) {
        for (Index j = 0; j < nu; ++j) {
            const Index col = i * nu + j;
            const double e1 = at(p.ERR1, i, j), e2 = kSecondOrderWeight * at(p.ERR2, i, j);
            int ORDERij = weighted_choice(e1, e2);
            if (e1 < kFirstOrderError || s.cv_int_equals(i, 1)) ORDERij = 0;

            const double b1 = at(p.Num1, i, j), a1 = at(p.Den1, i, j);
            if (ORDERij == 0 || s.cv_int_equals(i, 1)) {
                const vqcommon::ContinuousTF c = s.d2cm2(row2(0.0, b1), row2(1.0, a1));
                r.Ac1(i, j) = entry(c.den, 1);
                r.Bc1(i, j) = entry(c.num, 1);
                step_response(VectorXd{{b1}}, row2(1.0, a1), s.delay(i, j), r.STP, col);
                r.ORDER(i, j) = 1;
            } else if (ORDERij == 1 && s.cv_int_equals(i, 0)) {
                const double c1 = at(p.Num2_1, i, j), d1 = at(p.Den2_1, i, j);
                const double c2 = at(p.Num2_2, i, j), d2 = at(p.Den2_2, i, j);
                const vqcommon::ContinuousTF c = s.d2cm2(row3(0.0, c1, c2), row3(1.0, d1, d2));
                r.Ac1(i, j) = entry(c.den, 1);
                r.Ac2(i, j) = entry(c.den, 2);
                r.Bc1(i, j) = entry(c.num, 1);
                r.Bc2(i, j) = entry(c.num, 2);
                step_response(row2(c1, c2), row3(1.0, d1, d2), s.delay(i, j), r.STP, col);
                r.ORDER(i, j) = 2;
            }

            const vqcommon::ContinuousTF c1 = s.d2cm2(row2(0.0, b1), row2(1.0, a1));
            r.Ac1_1(i, j) = entry(c1.den, 1);
            r.Bc1_1(i, j) = entry(c1.num, 1);
            step_response(VectorXd{{b1}}, row2(1.0, a1), s.delay(i, j), r.STP1, col);
        }
    }

    r.DENc_tn.setZero(ny, 3);
    r.NUMc_tn.setZero(ny, 3);
    for (Index i = 0; i < ny; ++i) {
        const double b1 = at(p.Num1, i, i), a1 = at(p.Den1, i, i);
        const vqcommon::ContinuousTF c1 = s.d2cm2(row2(0.0, b1), row2(1.0, a1));
        numeric::assign_row(r.NUMc_tn, i, c1.num, 2);
        numeric::assign_row(r.DENc_tn, i, c1.den, 2);
        if (r.ORDER(i, i) == 2 && s.cv_int_equals(i, 0)) {
            const vqcommon::ContinuousTF c2 =
                s.d2cm2(row3(0.0, at(p.Num2_1, i, i), at(p.Num2_2, i, i)),
                        row3(1.0, at(p.Den2_1, i, i), at(p.Den2_2, i, i)));
            numeric::assign_row(r.NUMc_tn, i, c2.num, 3);
            numeric::assign_row(r.DENc_tn, i, c2.den, 3);
        }
    }
    return r;
}

ReduceCtResult reduce_ct(const vqcommon::StateSpace& ss, const std::vector<Index>& ORDS, const MatrixXi64& Delay,
                         const std::vector<long>& CV_INT, std::int64_t Tident, numeric::RandomSource& rng) {
    const Index ny = ss.D.rows(), nu = ss.D.cols();
    const bool one_for_all = Delay.rows() == 1 && Delay.cols() == 1;
    if (!one_for_all && (Delay.rows() != ny || Delay.cols() != nu))
        throw ValueError("reduce_ct: Delay must be " + std::to_string(ny) + " x " + std::to_string(nu) +
                         " or one value for all pairs");
    const PairReductions p = pair_reductions(reduce_siso(ss, ORDS, 1, rng), reduce_siso(ss, ORDS, 2, rng));
    const MatrixXi64 D = (one_for_all ? MatrixXi64::Constant(ny, nu, Delay(0, 0)) : Delay) + p.ExtrD2;
    DirectServices services(D, CV_INT, static_cast<double>(Tident));
    ReduceCtResult r = continuous_models(ny, nu, p, services);
    r.Delayc = (D.array() - 1) * Tident;
    return r;
}

}  // namespace velmorapid::ident
