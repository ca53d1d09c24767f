// Time-domain filtering and simulation of discrete polynomial models.
//
// Conventions: discrete polynomials are coefficient rows in ascending powers of the
// backward shift q^-1 (lag 0 first), the b and a of a direct-form filter; signals hold
// their samples down the rows, one signal per column.  Every routine filters along the
// rows, returns new arrays and leaves its arguments alone.
//
// Choices made once for the whole system:
//  - lfilter has SciPy's semantics (direct form II transposed, normalised by a[0],
//    zero initial state unless one is given, the state of SciPy's `zi`).
//  - Butterworth designs are those of scipy.signal.butter(n, wc, btype) with the
//    cut-off wc a fraction of the Nyquist frequency (0 < wc < 1), in b/a form.
//  - hipass is the order-4 Butterworth high-pass (buttfilthi(4, wc)) run from a zero
//    state; its default cut-off is 0.002 (the cut-off of the single-loop pretreatment),
//    hipass001 uses the fixed cut-off 0.001.
//  - add_dly fills the delayed samples with zeros; a negative delay advances the signal
//    (row t holds row t - d wherever that exists, zero elsewhere).
//  - d_data makes an integrating output stationary by the first difference down the
//    rows; row 0 repeats the first difference (Y[1] - Y[0]) so the series has no step
//    at its start; a one-row series gives 0.
//  - misosim, arxpe start from rest (all samples before the record are zero).
//  - filtini starts as if the record had been preceded by the constant input u[0] and
//    the constant output y0: the past outputs are y0, the past inputs u[0].
//  - Coefficient checks: a leading denominator coefficient that is zero or not finite
//    raises ValueError (the filter cannot be normalised); not-a-number or infinite
//    values elsewhere in the coefficients or in the signals propagate into the result
//    as in SciPy, so a degenerate or diverging model gives non-finite output and no
//    exception.
#pragma once

#include <Eigen/Dense>
#include <vector>

namespace vqcommon {

// Numerator b and denominator a of a discrete filter, ascending powers of q^-1.
struct DiscreteTF {
    Eigen::VectorXd b;
    Eigen::VectorXd a;
};

// Output and final state (SciPy's zf, (K - 1) x columns, K = max(len(a), len(b)))
// of lfilter run with an initial state.
struct FilterOutput {
    Eigen::MatrixXd y;
    Eigen::MatrixXd zf;
};

// Strided views of signal matrices: the in-place forms below read and write any
// column-major or row-major block (a host array, a column of a matrix) without a copy.
using SignalsIn = Eigen::Ref<const Eigen::MatrixXd, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>;
using SignalsOut = Eigen::Ref<Eigen::MatrixXd, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>;

// y = lfilter(b, a, x) down the rows of x, from a zero state.  Throws ValueError for
// empty b or a and for a[0] zero or not finite.
Eigen::MatrixXd lfilter(const Eigen::VectorXd& b, const Eigen::VectorXd& a, const Eigen::MatrixXd& x);
Eigen::VectorXd lfilter(const Eigen::VectorXd& b, const Eigen::VectorXd& a, const Eigen::VectorXd& x);

// The same written into y (the size of x; y may be x itself).
void lfilter_into(const Eigen::VectorXd& b, const Eigen::VectorXd& a, SignalsIn x, SignalsOut y);

// The same from the initial state zi ((K - 1) x columns of x, SciPy's layout);
// returns the output and the final state.
FilterOutput lfilter(const Eigen::VectorXd& b, const Eigen::VectorXd& a, const Eigen::MatrixXd& x,
                     const Eigen::MatrixXd& zi);

// Throws ValueError unless a is non-empty with a[0] non-zero and finite: the rule for
// every discrete denominator of this layer (time and frequency domain alike).
void require_denominator(const Eigen::VectorXd& a, const char* who);

// Butterworth designs of order n >= 1 and normalised cut-off 0 < wc < 1
// (scipy.signal.butter(n, wc, "highpass") and (n, wc, "lowpass")).
DiscreteTF buttfilthi(int n, double wc);
DiscreteTF buttfilt(int n, double wc);

inline constexpr int hipass_order = 4;
inline constexpr double hipass_default_cutoff = 0.002;
inline constexpr double hipass001_cutoff = 0.001;

// x high-pass filtered down its rows by buttfilthi(hipass_order, wc) from rest.
Eigen::MatrixXd hipass(const Eigen::MatrixXd& x, double wc = hipass_default_cutoff);
Eigen::VectorXd hipass(const Eigen::VectorXd& x, double wc = hipass_default_cutoff);
void hipass_into(SignalsIn x, SignalsOut y, double wc = hipass_default_cutoff);
Eigen::MatrixXd hipass001(const Eigen::MatrixXd& x);
Eigen::VectorXd hipass001(const Eigen::VectorXd& x);

// x with column j delayed by d[j] samples (d of one value: every column by it), zero fill.
// Throws ValueError when d holds neither one value nor one per column.
Eigen::MatrixXd add_dly(const Eigen::MatrixXd& x, const std::vector<long>& d);

// Y with every column whose flag is 1 differenced (see above); flags 0 leave the
// column as it is.  CV_INT holds one flag or one per column, each 0 or 1.
Eigen::MatrixXd d_data(const Eigen::MatrixXd& Y, const std::vector<long>& CV_INT);

// Noise-free output of A(q) y = sum_j B_j(q) u_j over the N rows of U (N x nu, B nu rows),
// from rest.  Returns N values.
Eigen::VectorXd misosim(const Eigen::VectorXd& A, const Eigen::MatrixXd& B, const Eigen::MatrixXd& U);
void misosim_into(const Eigen::VectorXd& A, const Eigen::MatrixXd& B, SignalsIn U, Eigen::Ref<Eigen::VectorXd> y);

// ARX residual e = A(q) y - sum_j B_j(q) u_j, samples before the record taken as zero.
Eigen::VectorXd arxpe(const Eigen::VectorXd& A, const Eigen::MatrixXd& B, const Eigen::MatrixXd& U,
                      const Eigen::VectorXd& y);

// Response of B(q)/A(q) to u, started with past outputs y0 and past inputs u[0].
Eigen::VectorXd filtini(const Eigen::VectorXd& B, const Eigen::VectorXd& A, const Eigen::VectorXd& u,
                        double y0);
// The same written into y (as many values as u).
void filtini_into(const Eigen::VectorXd& B, const Eigen::VectorXd& A, const Eigen::Ref<const Eigen::VectorXd>& u,
                  double y0, Eigen::Ref<Eigen::VectorXd> y);

}  // namespace vqcommon
