// vqcommon.utilities: filters, polynomials, zero-order hold and frequency responses.
//
// Argument rules of this layer: arrays of numbers (bool, integer or float; lists or
// arrays) are read as float64 (real_array); None, complex values, strings and other
// objects raise TypeError naming the routine and the argument.  Coefficient rows and frequency
// grids are 1-D (a 0-D value or a 2-D array of one row or one column counts as a row); signals are 1-D or 2-D with the samples down
// the rows, and filtered signals come back in the shape they came in.
#include <cmath>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "vqcommon_args.hpp"
#include "vqcommon/filters.hpp"
#include "vqcommon/freqresp.hpp"
#include "vqcommon/polynomials.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;
using namespace velmorapid::bind::vqargs;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// Large signals are filtered from the host array straight into the result array.
template <class F>
py::object filter_in_place(py::handle obj, const char* fn, F&& run) {
    // The view x is read while run executes, so the array a is held in a named local until the
    // filtering is done. signal_array has already limited a to one or two dimensions.
    py::array a = signal_array(obj, fn, "x");
    const ConstViewXd x = view_eigen(a, "x");
    // The result copies the input's dimension count as well as its size: 500 samples given as a
    // 1-D array come back 1-D, and a 500 x 1 array comes back 500 x 1. run has to fill y through
    // this view, because out is returned as it stands afterwards.
    py::array_t<double> out = new_array(x.rows(), x.cols(), static_cast<int>(a.ndim()));
    ViewXd y = mutable_view(out);
    run(x, y);
    // The move hands the array's reference over to the py::object that is returned, so no second
    // reference is taken.
    return std::move(out);
}

// Restores the dimension count that the Eigen matrix cannot carry. With ndim 1 the result is
// column 0 alone, so a caller passing 1 must have a y with exactly one column; other values of
// ndim give a 2-D array.
py::object shaped(const MatrixXd& y, py::ssize_t ndim) {
    if (ndim == 1) return to_numpy_1d(VectorXd(y.col(0)));
    return to_numpy(y);
}

// The range is checked on the 64-bit value before narrowing to int. An order of 2^32 + 4 therefore
// raises ValueError instead of wrapping to 4.
int filter_order(py::handle obj, const char* fn) {
    const std::int64_t n = host_index(obj);
    if (n < 1 || n > 64) throw ValueError(where(fn, "the filter order") + " must lie between 1 and 64");
    return static_cast<int>(n);
}

}  // namespace

VELMORAPID_MODULE(vqcommon_filters, "vqcommon.utilities", m) {
    // The number that closes a Signature is the count of required arguments; names after it are
    // optional and must be tested with given() before they are read. Here both are required,
    // whereas hipass below has two names and needs one. The Signature objects are static, so they
    // still exist when the host calls the functions later.
    static const Signature s_buttfilthi{"buttfilthi", {"n", "wc"}, 2};
    def_function(m, s_buttfilthi, "(b, a) of the order-n high-pass Butterworth filter with the cut-off wc "
                 "(a fraction of the Nyquist frequency), as scipy.signal.butter(n, wc, 'highpass').",
                 [](const Args& a) -> py::object {
        const vqcommon::DiscreteTF f = vqcommon::buttfilthi(filter_order(a[0], "buttfilthi"),
                                                            number(a[1], "buttfilthi", "wc"));
        // The numerator b comes first and the denominator a second, the order that the lfilter
        // entry below takes them in.
        return pair(f.b, f.a);
    });

    static const Signature s_buttfilt{"buttfilt", {"n", "wc"}, 2};
    def_function(m, s_buttfilt, "(b, a) of the order-n low-pass Butterworth filter with the cut-off wc "
                 "(a fraction of the Nyquist frequency), as scipy.signal.butter(n, wc, 'lowpass').",
                 [](const Args& a) -> py::object {
        const vqcommon::DiscreteTF f = vqcommon::buttfilt(filter_order(a[0], "buttfilt"),
                                                          number(a[1], "buttfilt", "wc"));
        return pair(f.b, f.a);
    });

    static const Signature s_hipass{"hipass", {"x", "wc"}, 1};
    def_function(m, s_hipass, "x high-pass filtered down its rows (order-4 Butterworth, from rest); "
                 "wc defaults to 0.002. Same shape as x.",
                 [](const Args& a) -> py::object {
        // An omitted wc takes the library constant. The docstring quotes that default as 0.002, so
        // changing the constant means changing the text too.
        const double wc = a.given(1) ? number(a[1], "hipass", "wc") : vqcommon::hipass_default_cutoff;
        // The lambda only adapts hipass_into to the (x, y) call that filter_in_place makes;
        // checking x, allocating the result and keeping its shape all happen there.
        return filter_in_place(a[0], "hipass", [wc](const ConstViewXd& x, ViewXd& y) {
            vqcommon::hipass_into(x, y, wc);
        });
    });

    static const Signature s_hipass001{"hipass001", {"x"}, 1};
    def_function(m, s_hipass001, "x high-pass filtered down its rows with the fixed cut-off 0.001 "
                 "(order-4 Butterworth, from rest). Same shape as x.",
                 [](const Args& a) -> py::object {
        return filter_in_place(a[0], "hipass001", [](const ConstViewXd& x, ViewXd& y) {
            vqcommon::hipass_into(x, y, vqcommon::hipass001_cutoff);
        });
    });

    static const Signature s_add_dly{"add_dly", {"x", "d"}, 2};
    def_function(m, s_add_dly, "x with column j delayed by d[j] samples (or every column by one d), "
                 "zeros in front. Same shape as x.",
                 [](const Args& a) -> py::object {
        // d goes through whole_numbers, so 3 becomes a list of one delay and [0, 2] a list of two,
        // one per column. The signal's ndim is kept because add_dly returns a matrix, which cannot
        // tell a 1-D x from a single column.
        const Signal s = signal(a[0], "add_dly", "x");
        return shaped(vqcommon::add_dly(s.x, whole_numbers(a[1], "add_dly", "d")), s.ndim);
    });

    static const Signature s_d_data{"d_data", {"Y", "CV_INT"}, 2};
    def_function(m, s_d_data, "Y with each integrating column (CV_INT 1) replaced by its first difference "
                 "(row 0 repeats the first difference). Same shape as Y.",
                 [](const Args& a) -> py::object {
        const Signal s = signal(a[0], "d_data", "Y");
        // The flags are read as whole numbers, so True, 1 and 1.0 all arrive as 1, while 0.5
        // raises ValueError.
        return shaped(vqcommon::d_data(s.x, whole_numbers(a[1], "d_data", "CV_INT")), s.ndim);
    });

    static const Signature s_c2dm2{"c2dm2", {"num", "den", "T", "method"}, 3};
    def_function(m, s_c2dm2, "(numd, dend): zero-order-hold discretisation of num(s)/den(s) at the sample "
                 "time T, rows in ascending powers of z^-1 as long as den (leading zeros of num and den "
                 "count as absent); dend[0] = 1.",
                 &c2dm2_entry);

    static const Signature s_d2cm2{"d2cm2", {"num", "den", "T", "method"}, 3};
    def_function(m, s_d2cm2, "(numc, denc): the continuous first- or second-order model (descending "
                 "powers of s, denc monic) whose zero-order-hold discretisation at T is num/den.",
                 [](const Args& a) -> py::object {
        const VectorXd num = coef_row(a[0], "d2cm2", "num");
        const VectorXd den = coef_row(a[1], "d2cm2", "den");
        const double T = number(a[2], "d2cm2", "T");
        // The optional method is checked after num, den and T have been read, so a bad coefficient
        // row is reported before a bad method, and both before any computing.
        require_zoh(a, 3, "d2cm2");
        const vqcommon::ContinuousTF c = vqcommon::d2cm2(num, den, T);
        return pair(c.num, c.den);
    });

    static const Signature s_misosim{"misosim", {"A", "B", "U"}, 3};
    def_function(m, s_misosim, "Noise-free output of A(q) y = sum_j B_j(q) u_j over the rows of U, "
                 "from rest; N x 1.",
                 [](const Args& a) -> py::object {
        const VectorXd A = coef_row(a[0], "misosim", "A");
        // A 1-D B becomes one row, which means one input. Row j of B belongs to column j of U.
        const MatrixXd B = coef_rows(a[1], "misosim", "B");
        // U below is a view, so Ua has to stay in scope until misosim_into returns.
        py::array Ua = signal_array(a[2], "misosim", "U");
        const ConstViewXd U = view_eigen(Ua, "U");
        // The output is N x 1 and 2-D even when U is 1-D, unlike the filters above, which return
        // the shape they were given.
        py::array_t<double> out = new_array(U.rows(), 1, 2);
        // The map covers the whole buffer of out: it has one column, so its element count equals
        // U.rows(). The simulation writes there directly and no result matrix is copied.
        vqcommon::misosim_into(A, B, U, Eigen::Map<VectorXd>(out.mutable_data(), U.rows()));
        return std::move(out);
    });

    static const Signature s_arxpe{"arxpe", {"A", "B", "U", "Y"}, 4};
    def_function(m, s_arxpe, "ARX residual A(q) y - sum_j B_j(q) u_j, samples before the record zero; N x 1.",
                 [](const Args& a) -> py::object {
        const VectorXd A = coef_row(a[0], "arxpe", "A");
        const MatrixXd B = coef_rows(a[1], "arxpe", "B");
        const Signal U = signal(a[2], "arxpe", "U");
        // No ndim pointer is passed, since the residual is returned as N x 1 whatever the shape of
        // Y.
        const VectorXd y = single_signal(a[3], "arxpe", "Y");
        return to_numpy(MatrixXd(vqcommon::arxpe(A, B, U.x, y)));
    });

    static const Signature s_misofrq{"misofrq", {"A", "B", "w"}, 3};
    def_function(m, s_misofrq, "Complex response B_j(e^-iw) / A(e^-iw): one row per frequency of w, "
                 "one column per row of B.",
                 &misofrq_entry);

    static const Signature s_d_bode2{"d_bode2", {"num", "den", "w"}, 3};
    def_function(m, s_d_bode2, "(mag, phase): |num/den| and its angle in radians at e^(iw) for each "
                 "frequency of w (rad/sample).",
                 [](const Args& a) -> py::object {
        const VectorXd num = coef_row(a[0], "d_bode2", "num");
        const VectorXd den = coef_row(a[1], "d_bode2", "den");
        const VectorXd w = grid(a[2], "d_bode2");
        return bode_result(vqcommon::d_bode2(num, den, w));
    });

    static const Signature s_filtini{"filtini", {"B", "A", "u", "y0"}, 4};
    def_function(m, s_filtini, "Response of B(q)/A(q) to u, started with the past outputs y0 and the past "
                 "inputs u[0]. Same shape as u.",
                 [](const Args& a) -> py::object {
        const VectorXd B = coef_row(a[0], "filtini", "B");
        const VectorXd A = coef_row(a[1], "filtini", "A");
        py::ssize_t ndim = 1;
        // single_signal accepts a 1-D u or one column and reports which it was through ndim.
        // shaped then gives the response the same form, so a 200 x 1 input yields 200 x 1.
        const VectorXd u = single_signal(a[2], "filtini", "u", &ndim);
        const double y0 = number(a[3], "filtini", "y0");
        return shaped(vqcommon::filtini(B, A, u, y0), ndim);
    });

    static const Signature s_stabpoly{"stabpoly", {"p"}, 1};
    def_function(m, s_stabpoly, "p with every root outside the unit circle reflected to 1/conj(r); p "
                 "itself when no root lies outside.",
                 [](const Args& a) -> py::object {
        const VectorXd p = coef_row(a[0], "stabpoly", "p");
        // The coefficients come back as a 1-D array even if p was given as a 2-D row or column. As
        // an example of the reflection, a root at 1+1j moves to 1/(1-1j) = 0.5+0.5j.
        return to_numpy_1d(vqcommon::stabpoly(p));
    });

    // The C++ lfilter that the rest of the system calls, reachable for tests and benchmarks.
    static const Signature s_lfilter{"lfilter", {"b", "a", "x", "zi"}, 3};
    // The kind of result depends on zi: without it the call returns y alone, with it the tuple (y,
    // zf). A caller that filters a record in pieces passes the zf of one piece as the zi of the
    // next.
    def_function(m, s_lfilter, nullptr, [](const Args& a) -> py::object {
        const VectorXd b = coef_row(a[0], "lfilter", "b");
        const VectorXd den = coef_row(a[1], "lfilter", "a");
        // With no initial state there is no final state to report, so this case can take the
        // direct route from host array to result array. The lambda captures b and den by
        // reference, which holds because filter_in_place runs it before returning.
        if (!a.given(3))
            return filter_in_place(a[2], "lfilter", [&](const ConstViewXd& x, ViewXd& y) {
                vqcommon::lfilter_into(b, den, x, y);
            });
        const Signal s = signal(a[2], "lfilter", "x");
        MatrixXd zi = to_eigen(real_array(a[3], where("lfilter", "zi")), "zi");
        // For a 1-D signal the state is flattened to one column, so two states given as a 1-D
        // array, 1 x 2 or 2 x 1 all become 2 x 1. The explicit MatrixXd makes a temporary first;
        // assigning the reshaped expression directly would resize zi while it is still being read.
        if (s.ndim == 1) zi = MatrixXd(zi.reshaped(zi.size(), 1));
        const vqcommon::FilterOutput r = vqcommon::lfilter(b, den, s.x, zi);
        // zf follows the signal's dimension count, not that of zi: a 1-D x gives a 1-D final
        // state.
        return py::make_tuple(shaped(r.y, s.ndim), shaped(r.zf, s.ndim));
    });
}
