// velmorapid._core._testing: the shared layer's primitives, reachable from the test suite.
// Not part of the public interface.
#include <optional>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "errors.hpp"
#include "ident/bj_select.hpp"
#include "ident/deadtime_est.hpp"
#include "ident/reduce_ct.hpp"
#include "ident/uncert_grade.hpp"
#include "module.hpp"
#include "numeric/correlate.hpp"
#include "numeric/fft.hpp"
#include "numeric/lstsq.hpp"
#include "numeric/lu.hpp"
#include "numeric/npstats.hpp"
#include "numeric/pyindex.hpp"
#include "numeric/rounding.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pycollab.hpp"
#include "pynumber.hpp"
#include "pyrandom.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {
// Returns a matrix by value, so a routine that works in place on the result does not touch the
// caller's array.
Eigen::MatrixXd f64(py::handle x) { return to_eigen(np_asarray(x, "float64")); }
}  // namespace

VELMORAPID_MODULE(_testing, "velmorapid._core._testing", m) {
    m.def("lstsq", [](py::handle A, py::handle B, const std::string& rule) -> py::tuple {
        // Any rule other than "numpy" selects the SciPy rule; the same holds for lstsq_tall.
        auto r = numeric::lstsq(f64(A), f64(B), rule == "numpy" ? numeric::LstsqRule::numpy : numeric::LstsqRule::scipy);
        return py::make_tuple(to_numpy(r.x), to_numpy_1d(r.residues), r.rank, to_numpy_1d(r.sv));
    });
    m.def("lstsq_tall", [](py::handle A, py::handle B, const std::string& rule) -> py::tuple {
        Eigen::MatrixXd a = f64(A);
        auto r = numeric::lstsq_tall(a, f64(B), rule == "numpy" ? numeric::LstsqRule::numpy : numeric::LstsqRule::scipy);
        return py::make_tuple(to_numpy(r.x), to_numpy_1d(r.residues), r.rank, to_numpy_1d(r.sv));
    });
    m.def("lu_solve", [](py::handle A, py::handle B) -> py::tuple {
        auto r = numeric::lu_solve(f64(A), f64(B));
        // The warning is a step apart from the solve and is judged from rcond alone, which is
        // returned too, so a test can compare the two.
        numeric::warn_if_ill_conditioned(r.rcond);
        return py::make_tuple(to_numpy(r.x), r.rcond);
    });
    // None for a, b or c arrives as an empty optional, as an omitted part of a Python slice.
    m.def("slice_indices", [](std::optional<std::int64_t> a, std::optional<std::int64_t> b,
                              std::optional<std::int64_t> c, std::int64_t n) {
        auto s = numeric::slice_indices(a, b, c, n);
        return py::make_tuple(s.start, s.stop, s.step, s.count);
    });
    m.def("array_index", [](std::int64_t i, std::int64_t n) { return numeric::array_index(i, n); });
    m.def("list_index", [](std::int64_t i, std::int64_t n) { return numeric::list_index(i, n); });
    m.def("round_half_even", &numeric::round_half_even);
    // The result is cast to a Python object first and then turned into a tuple, so tests compare
    // against a tuple whichever sequence obj was.
    m.def("unpack", [](py::handle obj, std::size_t n) { return py::tuple(py::cast(unpack(obj, n))); });
    m.def("unpack_at_least", [](py::handle obj, std::size_t n) { return py::tuple(py::cast(unpack_at_least(obj, n))); });
    m.def("look_up", [](const char* module, const char* name, const char* core_module) {
        const Found f = look_up({module, name, core_module});
        return py::make_tuple(f.fn, f.ours);
    });
    m.def("pairwise_sum", [](py::handle x) -> double {
        Eigen::VectorXd v = to_eigen_flat(np_asarray(x, "float64"));
        // The flags live only for this call and are dropped, so the test sees the sum and not the
        // floating-point conditions collected on the way.
        numeric::FpFlags flags;
        return numeric::reduce_sum(v.data(), v.size(), 1, flags);
    });
    m.def("rfft", [](py::handle x) -> py::object {
        Eigen::VectorXd v = to_eigen_flat(np_asarray(x, "float64"));
        // The transform works on buffers of its own: the input is copied into real(), and
        // forward() leaves the result in spectrum().
        numeric::BufferedRealFft f(v.size());
        std::copy(v.data(), v.data() + v.size(), f.real());
        f.forward();
        // The Map only points into f's buffer, so an owning vector is made from it while f is
        // still alive.
        return to_numpy_1d(Eigen::VectorXcd(Eigen::Map<Eigen::VectorXcd>(f.spectrum(), f.bins())));
    });
    m.def("irfft", [](py::handle X, Eigen::Index n) -> py::object {
        Eigen::VectorXcd v = to_eigen_c(np_asarray(X, "complex128")).col(0);
        // n has to be given because the bins do not determine it: lengths 8 and 9 both have 5.
        numeric::BufferedRealFft f(n);
        // Checked before the copy, which would otherwise run past the spectrum buffer or leave
        // part of it unfilled. For n = 8, four values are refused and five pass.
        if (v.size() != f.bins()) throw ValueError("irfft: n / 2 + 1 bins are needed");
        std::copy(v.data(), v.data() + v.size(), f.spectrum());
        f.inverse();
        // inverse() leaves a factor of n in its output; dividing by n makes this the counterpart
        // of rfft, so a signal sent through both comes back up to rounding.
        return to_numpy_1d(Eigen::VectorXd(Eigen::Map<Eigen::VectorXd>(f.real(), n) / static_cast<double>(n)));
    });
    m.def("circular_correlations", [](py::handle x, Eigen::Index n, Eigen::Index K) -> py::object {
        const Eigen::MatrixXd X = f64(x);
        std::vector<const double*> cols;
        // Eigen stores matrices by column, so each pointer leads to X.rows() contiguous values.
        // The pointers refer to X itself, which must stay alive and unchanged until correlate
        // returns.
        for (Eigen::Index c = 0; c < X.cols(); ++c) cols.push_back(X.col(c).data());
        numeric::CircularCorrelator cc;
        return to_numpy(cc.correlate(cols, X.rows(), n, K));
    });
    m.def("draw", [](std::uint32_t seed, Eigen::Index n) -> py::tuple {
        NumpyRandom rng;
        // This reseeds NumPy's process-wide generator and leaves it advanced by the draws below,
        // which affects later users of numpy.random in the same process.
        rng.seed(seed);
        // randn has to come before rand: both consume the same stream, so swapping them would
        // change both arrays for a given seed.
        Eigen::VectorXd a = rng.randn(n);
        Eigen::VectorXd b = rng.rand(n);
        return py::make_tuple(to_numpy_1d(a), to_numpy_1d(b));
    });
    // NumPy's mean / std along axis 0 (axis=0) or over all values (axis=None) of a
    // C-ordered float64 matrix or vector.
    m.def("np_mean", [](py::handle x, py::object axis) -> py::object {
        py::array a = np_asarray(x, "float64");
        // Only None is told apart. Any other axis, 1 included, gives the means along axis 0;
        // np_std treats its axis the same way.
        if (axis.is_none()) return py::float_(numeric::mean_all(to_eigen_flat(a)));
        return to_numpy_1d(Eigen::VectorXd(numeric::mean_axis0(to_eigen(a)).transpose()));
    });
    m.def("np_std", [](py::handle x, py::object axis, int ddof) -> py::object {
        py::array a = np_asarray(x, "float64");
        if (axis.is_none()) return py::float_(numeric::std_all(to_eigen_flat(a), ddof));
        return to_numpy_1d(Eigen::VectorXd(numeric::std_axis0(to_eigen(a), ddof).transpose()));
    });
    m.def("np_var", [](py::handle x, int ddof) -> double {
        return numeric::var_all(to_eigen_flat(np_asarray(x, "float64")), ddof);
    });
    // The decision rules of the identification steps, apart from the data that lead to them.
    // reduce_ct's entry for callers in C++, with a local generator seeded as NumPy's would be
    m.def("reduce_ct_direct", [](py::handle A, py::handle B, py::handle C, py::handle D, const std::vector<Eigen::Index>& ORDS,
                                 py::handle Delay, const std::vector<long>& CV_INT, std::int64_t Tident) -> py::tuple {
        // rng has no state of its own: it draws from NumPy's process-wide generator, and no seed
        // is set here, so a test that needs repeatable draws calls numpy.random.seed beforehand.
        NumpyRandom rng;
        const ident::ReduceCtResult r = ident::reduce_ct({f64(A), f64(B), f64(C), f64(D)}, ORDS,
                                                         to_eigen_i64(np_asarray(Delay, "int64")), CV_INT, Tident, rng);
        // Tests receive these fourteen results by position, so a new one belongs at the end.
        return py::make_tuple(to_numpy(r.Ac1), to_numpy(r.Ac2), to_numpy(r.Ac3), to_numpy(r.Bc1), to_numpy(r.Bc2),
                              to_numpy(r.Bc3), to_numpy(r.Delayc), to_numpy(r.ORDER), to_numpy(r.DENc_tn),
                              to_numpy(r.NUMc_tn), to_numpy(r.STP), to_numpy(r.Ac1_1), to_numpy(r.Bc1_1), to_numpy(r.STP1));
    });
    // The grade is a single character and reaches Python as a str of length one.
    m.def("grade_of", [](double ratio) { return std::string(1, ident::grade_of(ratio)); });
    m.def("order_score", [](py::handle e, Eigen::Index nu, Eigen::Index order, double varY) {
        // order_score takes the variance as a callable; wrapping the given number lets a test set
        // it directly, without the data it would come from.
        return ident::order_score(to_eigen_flat(np_asarray(e, "float64")), nu, order, [varY] { return varY; });
    });
    m.def("choose_delay", [](const std::vector<Eigen::Index>& TryDelays, const std::vector<double>& scores,
                             bool integrating) {
        ident::DelayCandidates c{TryDelays, {}};
        // Scores are appended in the order given, so position ties each one to its delay. Every
        // candidate gets false as its second member.
        for (double s : scores) c.ErrTem.push_back({s, false});
        return ident::choose_delay(c, integrating);
    });
    // Throws the core's error of the given kind, to see what the host receives.
    m.def("raise_error", [](const std::string& kind, const std::string& text) {
        // Kinds are the error names without "Error" and are case-sensitive. An unlisted one falls
        // through to std::runtime_error, which pybind11 turns into RuntimeError.
        if (kind == "Value") throw ValueError(text);
        if (kind == "Type") throw TypeError(text);
        if (kind == "Index") throw IndexError(text);
        if (kind == "Key") throw KeyError(text);
        if (kind == "ZeroDivision") throw ZeroDivisionError(text);
        if (kind == "Assertion") throw AssertionError(text);
        if (kind == "LinAlg") throw LinAlgError(text);
        if (kind == "Memory") throw MemoryError(text);
        if (kind == "Overflow") throw OverflowError(text);
        if (kind == "UnboundLocal") throw UnboundLocalError(text);
        throw std::runtime_error("unknown kind");
    });
    m.def("warn", [](const std::string& category, const std::string& text) {
        // Every category but "LinAlg" is issued as a runtime warning.
        host_warn(category == "LinAlg" ? Warning::LinAlg : Warning::Runtime, text);
    });
    m.def("check", [](bool cond) {
        host_assert(cond, "check failed");
        return true;
    });
    // One expression of host numbers by the name of its operation: "a + b", "1 / a", ...
    m.def("host_number", [](const std::string& op, py::object a, py::object b) -> py::object {
        // Both operands are wrapped before op is looked at, so b has to be passed even for
        // operations on a alone, such as "-a".
        const HostNumber x(a), y(b);
        if (op == "a + b") return (x + y).object();
        if (op == "a - b") return (x - y).object();
        if (op == "a * b") return (x * y).object();
        if (op == "a / b") return (x / y).object();
        if (op == "-a") return (-x).object();
        if (op == "abs(a)") return abs(x).object();
        if (op == "a < b") return py::bool_(x < y);
        // This and the next two operations have a plain C++ number on one side, an int or a
        // double, on the left or the right, which exercises the mixed operators and not just those
        // between two HostNumbers.
        if (op == "1 / a") return (1 / x).object();
        if (op == "0.25 * a") return (0.25 * x).object();
        if (op == "a / 2") return (x / 2).object();
        if (op == "sqrt(a)") return sqrt(x).object();
        if (op == "floor(a)") return floor(x).object();
        if (op == "round(a / b)") return round(x / y).object();
        if (op == "int(a)") return to_int(x).object();
        if (op == "a += b") {  // on a copy of a, so that the caller's object stays as it is
            HostNumber c(py::module_::import("copy").attr("copy")(a));
            c += y;
            return c.object();
        }
        // The adjacent literals join, so the name to pass is "%.3f % a".
        if (op == "%.3f" " % a") return percent_format(py::str("%.3f"), a);
        if (op == "format(a, '.3f')") return format(a, py::str(".3f"));
        // The pieces are joined in order, as an f-string does: 1 and 2 give "1 2".
        if (op == "f'{a} {b}'") return concat({format(a), constant_str(" "), format(b)});
        throw std::runtime_error("unknown operation");
    });
    // a and b are required, c and d optional. Being static, the signature outlives the module's
    // initialisation.
    static const Signature sig{"probe", {"a", "b", "c", "d"}, 2};
    def_function(m, sig, "Probe of the argument binding.", [](const Args& a) -> py::object {
        // The last item tells an omitted d from one passed as None, which the value of a[3] alone
        // does not show.
        return py::make_tuple(a[0], a[1], a[2], a[3], a.given(3));
    });
}
