// The argument readers of vqcommon_args.hpp.
#include "vqcommon_args.hpp"

#include <cmath>

#include "errors.hpp"
#include "pyarrays.hpp"
#include "vqcommon/freqresp.hpp"
#include "vqcommon/polynomials.hpp"

namespace velmorapid::bind::vqargs {

// Builds the prefix shared by the error messages of these bindings, as in "buttfilt: wc must be a
// single number".
std::string where(const char* fn, const char* what) { return std::string(fn) + ": " + what; }

Eigen::VectorXd coef_row(py::handle obj, const char* fn, const char* what) {
    py::array a = real_array(obj, where(fn, what));
    // A 2-D array passes when either dimension is 1, so 1 x 5 and 5 x 1 flatten to the same five
    // coefficients, while 2 x 3 raises ValueError. A scalar passes as a row of one.
    if (a.ndim() > 2 || (a.ndim() == 2 && a.shape(0) != 1 && a.shape(1) != 1))
        throw ValueError(where(fn, what) + " must be one-dimensional (a row of values), got shape " +
                         py::str(a.attr("shape")).cast<std::string>());
    return to_eigen_flat(a);
}

Eigen::MatrixXd coef_rows(py::handle obj, const char* fn, const char* what) {
    py::array a = real_array(obj, where(fn, what));
    if (a.ndim() > 2) throw ValueError(where(fn, what) + " must be a 1-D row or a 2-D array of rows");
    Eigen::MatrixXd m = to_eigen(a, what);
    // to_eigen reads a 1-D array as a column, but here it stands for one row of coefficients: [1,
    // 2, 3] arrives as 3 x 1 and leaves as 1 x 3. A 0-D value is 1 x 1, which the transpose leaves
    // alone.
    if (a.ndim() < 2) m.transposeInPlace();
    return m;
}

py::array signal_array(py::handle obj, const char* fn, const char* what) {
    py::array a = real_array(obj, where(fn, what));
    // Scalars are refused here, unlike in coef_row and matrix(), since a signal needs an axis of
    // samples.
    if (a.ndim() != 1 && a.ndim() != 2)
        throw ValueError(where(fn, what) + " must be a 1-D or 2-D array with the samples down the rows");
    return a;
}

Signal signal(py::handle obj, const char* fn, const char* what) {
    py::array a = signal_array(obj, fn, what);
    // The original ndim travels with the matrix, because an N x 1 matrix no longer shows whether
    // the caller gave a 1-D array or one column. Callers use it to shape their result.
    return {to_eigen(a, what), a.ndim()};
}

Eigen::VectorXd single_signal(py::handle obj, const char* fn, const char* what, py::ssize_t* ndim) {
    Signal s = signal(obj, fn, what);
    if (s.x.cols() != 1) throw ValueError(where(fn, what) + " must be one signal (1-D or one column)");
    // ndim is an optional output, written only once the input has been accepted; a caller that
    // does not need the shape leaves it null.
    if (ndim) *ndim = s.ndim;
    return s.x.col(0);
}

Eigen::VectorXd values(py::handle obj, const char* fn, const char* what) {
    py::array a = real_array(obj, where(fn, what));
    // Stricter than coef_row: a 2-D array is refused even if it is a single row or column. A
    // scalar passes and gives one value.
    if (a.ndim() > 1) throw ValueError(where(fn, what) + " must be one-dimensional");
    return to_eigen_flat(a);
}

double number(py::handle obj, const char* fn, const char* what) {
    py::array a = real_array(obj, where(fn, what));
    // The element count decides, not the shape, so 5, [5] and [[5]] all give 5.0. The check also
    // guards the [0] below against an empty array.
    if (a.size() != 1) throw ValueError(where(fn, what) + " must be a single number");
    return to_eigen_flat(a)[0];
}

std::vector<Eigen::Index> whole_numbers(py::handle obj, const char* fn, const char* what) {
    // The values are read as doubles and flattened, so a scalar gives a list of one and 3.0 is as
    // good as 3.
    const Eigen::VectorXd v = to_eigen_flat(real_array(obj, where(fn, what)));
    if (v.size() == 0) throw ValueError(where(fn, what) + " is empty");
    std::vector<Eigen::Index> out(static_cast<std::size_t>(v.size()));
    for (Eigen::Index i = 0; i < v.size(); ++i) {
        // beyond 2^53 a double no longer tells whole numbers apart
        if (!std::isfinite(v[i]) || v[i] != std::floor(v[i]) || std::abs(v[i]) > 9.0e15)
            throw ValueError(where(fn, what) + " must hold whole numbers");
        // The checks above must come first: converting a NaN, an infinity or an out-of-range
        // double to an integer is undefined in C++. The limit 9.0e15 lies just under 2^53, about
        // 9.007e15. Negative whole numbers pass.
        out[static_cast<std::size_t>(i)] = static_cast<Eigen::Index>(v[i]);
    }
    return out;
}

Eigen::MatrixXcd complex_matrix(py::handle obj, const char* fn, const char* what) {
    // None is caught first because NumPy would wrap it in an object array, and the error would
    // then speak of a dtype instead of None.
    if (obj.is_none()) throw TypeError(where(fn, what) + " must be an array of numbers, not None");
    py::array F = np_asarray(obj);
    const char kind = dtype_kind(F);
    // The array is first taken with its own dtype and its kind tested: boolean, signed, unsigned,
    // floating or complex. Asking for complex128 at once would let NumPy parse text such as "1"
    // into a number.
    if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f' && kind != 'c')
        throw TypeError(where(fn, what) + " must hold numbers, not values of dtype " +
                        py::str(F.dtype()).cast<std::string>());
    if (F.ndim() != 2)
        throw ValueError(where(fn, what) + " must be 2-D (one row per frequency), got " + std::to_string(F.ndim()) +
                         " dimensions");
    return to_eigen_c(np_asarray(F, "complex128"), what);
}

Eigen::MatrixXd matrix(py::handle obj, const char* fn, const char* what) {
    py::array a = real_array(obj, where(fn, what));
    if (a.ndim() > 2)
        throw ValueError(where(fn, what) + " must have at most 2 dimensions, got " + std::to_string(a.ndim()));
    Eigen::MatrixXd m = to_eigen(a, what);
    // A 1-D array becomes one row, so a C of [1, 0] is one output of a two-state model. Signals
    // must not be read this way, as their samples would end up along the columns.
    if (a.ndim() == 1) m.transposeInPlace();
    return m;
}

vqcommon::StateSpace statespace(py::handle A, py::handle B, py::handle C, py::handle D, const char* fn) {
    // Braced initialisation evaluates from left to right, so when several matrices are malformed
    // the error names the first of them in the order A, B, C, D.
    return {matrix(A, fn, "A"), matrix(B, fn, "B"), matrix(C, fn, "C"), matrix(D, fn, "D")};
}

py::tuple to_host(const vqcommon::StateSpace& ss) {
    return py::make_tuple(to_numpy(ss.A), to_numpy(ss.B), to_numpy(ss.C), to_numpy(ss.D));
}

void require_zoh(const Args& a, std::size_t i, const char* fn) {
    // An omitted method means zero-order hold. A given one must be exactly "zoh": "ZOH" raises
    // ValueError, and a value that is not a string raises TypeError.
    if (!a.given(i)) return;
    py::object m = a[i];
    if (!py::isinstance<py::str>(m)) throw TypeError(where(fn, "the method") + " must be a string");
    if (m.cast<std::string>() != "zoh")
        throw ValueError(where(fn, "the method") + " must be \"zoh\" (zero-order hold), the only one supported");
}

py::tuple pair(const Eigen::VectorXd& first, const Eigen::VectorXd& second) {
    return py::make_tuple(to_numpy_1d(first), to_numpy_1d(second));
}

py::object get_sub_entry(const Args& a) {
    const vqcommon::StateSpace ss = statespace(a[0], a[1], a[2], a[3], "get_sub");
    const std::vector<Eigen::Index> o = whole_numbers(a[4], "get_sub", "ORDS");
    // ORDS lists the number of states of each output's block. With ORDS = [2, 3], i = 1 selects
    // the block of three states that follows the first two.
    return to_host(vqcommon::get_sub(ss, o, host_index(a[5])));
}

py::object ss2armax_entry(const Args& a) {
    const vqcommon::ArmaxModel p = vqcommon::ss2armax(statespace(a[0], a[1], a[2], a[3], "ss2armax"));
    // The denominator is 1-D, but the numerators stay 2-D even for one input, which is the form
    // armax2ss accepts back.
    return py::make_tuple(to_numpy_1d(p.A), to_numpy(p.B));
}

py::object misofrq_entry(const Args& a) {
    const Eigen::VectorXd A = coef_row(a[0], "misofrq", "A");
    const Eigen::MatrixXd B = coef_rows(a[1], "misofrq", "B");
    const Eigen::VectorXd w = grid(a[2], "misofrq");
    // With 50 frequencies and a B of two rows the result is a 50 x 2 complex array.
    return to_numpy(vqcommon::misofrq(A, B, w));
}

py::object c2dm2_entry(const Args& a) {
    const Eigen::VectorXd num = coef_row(a[0], "c2dm2", "num");
    const Eigen::VectorXd den = coef_row(a[1], "c2dm2", "den");
    const double T = number(a[2], "c2dm2", "T");
    // Checked before the discretisation, so an unsupported method never yields a zero-order-hold
    // result under another name.
    require_zoh(a, 3, "c2dm2");
    const vqcommon::DiscreteTF d = vqcommon::c2dm2(num, den, T);
    return pair(d.b, d.a);
}

py::tuple bode_result(const vqcommon::BodeResult& r) {
    // Magnitude first, then phase, as two 1-D arrays that share the order of the frequency grid.
    return py::make_tuple(to_numpy_1d(r.mag), to_numpy_1d(r.phase));
}

}  // namespace velmorapid::bind::vqargs
