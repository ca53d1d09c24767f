// vqcommon.utilities: state-space forms and spectra.
//
// Argument rules of these routines: arrays of real numbers (bool, integer or float; lists,
// arrays or scalars) are read as float64, anything else raises TypeError naming the routine
// and the argument.  Matrices are 2-D; a scalar is 1 x 1 and a 1-D array one row (so a 1-D
// C or D is one output, a 1-D B one input of a polynomial model).  Polynomial rows are 1-D
// (or one row or column of a 2-D array).  Results are new float64 arrays, matrices 2-D.
#include <cmath>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "vqcommon_args.hpp"
#include "vqcommon/spectra.hpp"
#include "vqcommon/statespace.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;
using namespace velmorapid::bind::vqargs;
using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using vqcommon::StateSpace;

namespace {

// An operand of a join: an empty list or 1-D empty array adds nothing (0 x 0).
MatrixXd join_operand(py::handle obj, const char* fn, const char* what) {
    py::array a = real_array(obj, where(fn, what));
    // This test must come before matrix(), which would turn a 1-D empty array into one row with no
    // columns (1 x 0) and so add a row to the join. A 2-D empty array, say 0 x 3, does not stop
    // here and keeps its column count.
    if (a.ndim() <= 1 && a.size() == 0) return MatrixXd(0, 0);
    return matrix(a, fn, what);
}

// Reads arguments 0 to 3 as A, B, C, D, so it fits only routines whose signature begins with those
// four state-space matrices. bj2armax also has arguments named A to D, but they are polynomials
// and are read separately.
StateSpace model(const Args& a, const char* fn) { return statespace(a[0], a[1], a[2], a[3], fn); }

// Testing the type first gives a TypeError that names the routine and the type received: a window
// of 5 ends in "must be a string, not int".
std::string text_option(py::handle obj, const char* fn, const char* what) {
    if (!py::isinstance<py::str>(obj))
        throw TypeError(where(fn, what) + " must be a string, not " + std::string(py::str(obj.get_type().attr("__name__"))));
    return obj.cast<std::string>();
}

}  // namespace

VELMORAPID_MODULE(vqcommon_ss, "vqcommon.utilities", m) {
    static const Signature dsssim_sig{"dsssim", {"A", "B", "C", "D", "u"}, 5};
    def_function(m, dsssim_sig,
                 "Simulate x(t+1) = A x + B u, y = C x + D u from the zero state over the rows of u.\n"
                 "Returns (y, x): outputs N x ny and states N x n. A 1-D u is one input.",
                 [](const Args& a) -> py::object {
                     const StateSpace ss = model(a, "dsssim");
                     py::array ua = real_array(a[4], "dsssim: u");
                     if (ua.ndim() > 2)
                         throw ValueError("dsssim: u must have at most 2 dimensions, got " + std::to_string(ua.ndim()));
                     // to_eigen is used rather than matrix() because the two read a 1-D array
                     // differently. Here 100 values become 100 x 1, a record of one input;
                     // matrix() would make them 1 x 100, one sample of 100 inputs.
                     const MatrixXd u = to_eigen(ua, "u");  // 1-D: one column of samples
                     // Declared outside the block so that the result outlives it and can be
                     // converted once the GIL is held again.
                     vqcommon::Simulation sim;
                     {
                         // Until the closing brace no host object may be read, created or
                         // released; dsssim works on the Eigen copies ss and u. If it throws, the
                         // guard's destructor takes the GIL back during unwinding, before the
                         // exception reaches the host.
                         py::gil_scoped_release nogil;
                         sim = vqcommon::dsssim(ss, u);
                     }
                     return py::make_tuple(to_numpy(sim.Y), to_numpy(sim.X));
                 });

    static const Signature armax2ss_sig{"armax2ss", {"A", "B"}, 2};
    def_function(m, armax2ss_sig,
                 "Observer-canonical state-space form (A, B, C, D) of A(q) y = sum_j B_j(q) u_j,\n"
                 "with len(A) - 1 states; B has one row per input (a 1-D B is one input).",
                 [](const Args& a) -> py::object {
                     // A must be a single row of coefficients, while B may have several rows. A
                     // 1-D B of three values is read as 1 x 3, one input with three coefficients.
                     return to_host(vqcommon::armax2ss(coef_row(a[0], "armax2ss", "A"), matrix(a[1], "armax2ss", "B")));
                 });

    static const Signature ss2armax_sig{"ss2armax", {"A", "B", "C", "D"}, 4};
    def_function(m, ss2armax_sig,
                 "Monic denominator (1-D) and numerator rows (one per input) of a one-output model.",
                 &ss2armax_entry);

    static const Signature get_sub_sig{"get_sub", {"A", "B", "C", "D", "ORDS", "i"}, 6};
    def_function(m, get_sub_sig,
                 "The block (A, B, C, D) of output i (0-based) of a stacked model with block orders ORDS.",
                 &get_sub_entry);

    static const Signature tt_ac_sig{"tt_ac", {"X", "Y"}, 2};
    def_function(m, tt_ac_sig, "Block-diagonal join [[X, 0], [0, Y]]; an empty X gives Y.",
                 [](const Args& a) -> py::object {
                     // The sizes add in both directions: a 2 x 2 X and a 3 x 1 Y give a 5 x 3
                     // result. An operand read as 0 x 0 adds neither rows nor columns.
                     return to_numpy(vqcommon::tt_ac(join_operand(a[0], "tt_ac", "X"), join_operand(a[1], "tt_ac", "Y")));
                 });

    static const Signature tt_bd_sig{"tt_bd", {"X", "Y"}, 2};
    def_function(m, tt_bd_sig, "Row stack [X; Y]; an empty X gives Y.", [](const Args& a) -> py::object {
        // A 1-D operand counts as one row, so two lists of three values stack to 2 x 3.
        return to_numpy(vqcommon::tt_bd(join_operand(a[0], "tt_bd", "X"), join_operand(a[1], "tt_bd", "Y")));
    });

    static const Signature unscale_sig{"unscale", {"A", "B", "C", "D", "STDu", "STDy", "ORDS"}, 7};
    def_function(m, unscale_sig,
                 "The stacked model in engineering units: pair (output k, input j) times STDy[k] / STDu[j].",
                 [](const Args& a) -> py::object {
                     const StateSpace ss = model(a, "unscale");
                     // Both scale vectors must be scalars or 1-D; values() refuses even a 2-D
                     // array with a single row. With STDy[k] = 4 and STDu[j] = 2 the pair (k, j)
                     // is multiplied by 2.
                     const VectorXd su = values(a[4], "unscale", "STDu"), sy = values(a[5], "unscale", "STDy");
                     return to_host(vqcommon::unscale(ss, su, sy, whole_numbers(a[6], "unscale", "ORDS")));
                 });

    static const Signature frunscal_sig{"frunscal", {"M", "STDu", "STDy"}, 3};
    def_function(m, frunscal_sig,
                 "M with column k*nu + j multiplied by STDy[k] / STDu[j]; same shape as M.",
                 [](const Args& a) -> py::object {
                     py::array Ma = real_array(a[0], "frunscal: M");
                     // A 0-D M is refused here although matrix() would accept it as 1 x 1, because
                     // the result has to keep the shape of M and the returns below cover 1-D and
                     // 2-D only.
                     if (Ma.ndim() < 1 || Ma.ndim() > 2)
                         throw ValueError("frunscal: M must be 1-D or 2-D, got " + std::to_string(Ma.ndim()) + " dimensions");
                     // A 1-D M is one row with a column per output and input pair. With nu = 2,
                     // output 1 and input 0 are in column 1*2 + 0 = 2.
                     const MatrixXd M = matrix(Ma, "frunscal", "M");
                     const MatrixXd R = vqcommon::frunscal(M, values(a[1], "frunscal", "STDu"),
                                                           values(a[2], "frunscal", "STDy"));
                     // M was read as one row, so row 0 of R holds the whole result; it is
                     // transposed into a vector to come back 1-D.
                     if (Ma.ndim() == 1) return to_numpy_1d(VectorXd(R.row(0).transpose()));
                     return to_numpy(R);
                 });

    static const Signature gain_sig{"gainmodifyss", {"A", "B", "C", "D", "K", "rmax"}, 6};
    def_function(m, gain_sig,
                 "(A, B, C, D) with each output scaled so that its static gain is K; a model with a pole\n"
                 "of magnitude rmax or more is returned unchanged.",
                 [](const Args& a) -> py::object {
                     const StateSpace ss = model(a, "gainmodifyss");
                     // K and rmax are single numbers that apply to the whole model, and they are
                     // read after the four matrices, so a malformed matrix is reported first.
                     return to_host(vqcommon::gainmodifyss(ss, host_float(a[4]), host_float(a[5])));
                 });

    static const Signature bj_sig{"bj2armax", {"A", "B", "C", "D"}, 4};
    def_function(m, bj_sig,
                 "ARMAX form (A*D, B*D, C*A) of the Box-Jenkins model y = B/A u + C/D e.",
                 [](const Args& a) -> py::object {
                     // B alone is read as a matrix, with one row per input; A, C and D are single
                     // polynomials. Multiplying adds the degrees, so an A of 3 coefficients and a
                     // D of 2 have a product of 4.
                     const vqcommon::ArmaxNoiseModel p = vqcommon::bj2armax(
                         coef_row(a[0], "bj2armax", "A"), matrix(a[1], "bj2armax", "B"), coef_row(a[2], "bj2armax", "C"),
                         coef_row(a[3], "bj2armax", "D"));
                     return py::make_tuple(to_numpy_1d(p.A), to_numpy(p.B), to_numpy_1d(p.C));
                 });

    static const Signature d_gain_sig{"d_gain", {"A", "B", "C", "D"}, 4};
    def_function(m, d_gain_sig, "Static gain D + C (I - A)^-1 B, ny x nu.", [](const Args& a) -> py::object {
        // For a 1 x 1 model with A = 0.5, B = 1, C = 2 and D = 0 the gain is 0 + 2 * 1 / (1 - 0.5)
        // = 4.
        return to_numpy(vqcommon::d_gain(model(a, "d_gain")));
    });

    static const Signature crsspct_sig{"crsspct", {"X", "M", "w", "window"}, 4};
    def_function(m, crsspct_sig,
                 "Lag-window estimate of the cross-spectral matrix of the columns of X on w (rad/sample):\n"
                 "Phi_rc(w) = sum_|tau|<=M W(tau/M) R_rc(tau) exp(-i w tau), R_rc(tau) = sum_t x_r(t+tau) x_c(t) / N,\n"
                 "W the Parzen window (\"P\"). Row i for w[i], column r*m + c for Phi_rc, complex.",
                 [](const Args& a) -> py::object {
                     py::array Xa = real_array(a[0], "crsspct: X");
                     if (Xa.ndim() > 2)
                         throw ValueError("crsspct: X must have at most 2 dimensions, got " + std::to_string(Xa.ndim()));
                     // As in dsssim, a 1-D array has to become a column of samples, so matrix()
                     // would be the wrong reader. With two signals the result has four columns,
                     // and Phi_10 is in column 1*2 + 0 = 2.
                     const MatrixXd X = to_eigen(Xa, "X");  // 1-D: one signal
                     const Index M = host_index(a[1]);
                     const VectorXd w = values(a[2], "crsspct", "w");
                     // Read before the computation so that an argument of the wrong type raises
                     // TypeError without any work being done.
                     const std::string window = text_option(a[3], "crsspct", "the window option");
                     // The GIL stays held: FFTW's planner is not thread-safe.
                     return to_numpy(vqcommon::crsspct(X, M, w, window));
                 });

    static const Signature fiinvdia_sig{"fiinvdia", {"FI", "m"}, 2};
    def_function(m, fiinvdia_sig,
                 "For each row of FI (an m x m spectral matrix, column r*m + c) the diagonal of its inverse,\n"
                 "len(w) x m, real.",
                 [](const Args& a) -> py::object {
                     // Real arrays are accepted too and are widened to complex, but FI has to be
                     // 2-D: a single frequency must be passed as one row.
                     const Eigen::MatrixXcd FI = complex_matrix(a[0], "fiinvdia", "FI");
                     // m tells how each row folds into a square matrix. For m = 3 a row has 9
                     // columns, and the diagonal of the matrix itself lies in columns 0, 4 and 8.
                     return to_numpy(vqcommon::fiinvdia(FI, host_index(a[1])));
                 });
}
