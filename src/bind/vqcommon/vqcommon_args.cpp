// The argument readers of vqcommon_args.hpp.
#include "vqcommon_args.hpp"

#include <cmath>

#include "errors.hpp"
#include "pyarrays.hpp"

namespace velmorapid::bind::vqargs {

std::string where(const char* fn, const char* what) { return std::string(fn) + ": " + what; }

Eigen::VectorXd coef_row(py::handle obj, const char* fn, const char* what) {
    py::array a = real_array(obj, where(fn, what));
    if (a.ndim() > 2 || (a.ndim() == 2 && a.shape(0) != 1 && a.shape(1) != 1))
        throw ValueError(where(fn, what) + " must be one-dimensional (a row of values), got shape " +
                         py::str(a.attr("shape")).cast<std::string>());
    return to_eigen_flat(a);
}

Eigen::VectorXd values(py::handle obj, const char* fn, const char* what) {
    py::array a = real_array(obj, where(fn, what));
    if (a.ndim() > 1) throw ValueError(where(fn, what) + " must be one-dimensional");
    return to_eigen_flat(a);
}

double number(py::handle obj, const char* fn, const char* what) {
    py::array a = real_array(obj, where(fn, what));
    if (a.size() != 1) throw ValueError(where(fn, what) + " must be a single number");
    return to_eigen_flat(a)[0];
}

std::vector<Eigen::Index> whole_numbers(py::handle obj, const char* fn, const char* what) {
    const Eigen::VectorXd v = to_eigen_flat(real_array(obj, where(fn, what)));
    if (v.size() == 0) throw ValueError(where(fn, what) + " is empty");
    std::vector<Eigen::Index> out(static_cast<std::size_t>(v.size()));
    for (Eigen::Index i = 0; i < v.size(); ++i) {
        // beyond 2^53 a double no longer tells whole numbers apart
        if (!std::isfinite(v[i]) || v[i] != std::floor(v[i]) || std::abs(v[i]) > 9.0e15)
            throw ValueError(where(fn, what) + " must hold whole numbers");
        out[static_cast<std::size_t>(i)] = static_cast<Eigen::Index>(v[i]);
    }
    return out;
}

Eigen::MatrixXd matrix(py::handle obj, const char* fn, const char* what) {
    py::array a = real_array(obj, where(fn, what));
    if (a.ndim() > 2)
        throw ValueError(where(fn, what) + " must have at most 2 dimensions, got " + std::to_string(a.ndim()));
    Eigen::MatrixXd m = to_eigen(a, what);
    if (a.ndim() == 1) m.transposeInPlace();
    return m;
}

vqcommon::StateSpace statespace(py::handle A, py::handle B, py::handle C, py::handle D, const char* fn) {
    return {matrix(A, fn, "A"), matrix(B, fn, "B"), matrix(C, fn, "C"), matrix(D, fn, "D")};
}

}  // namespace velmorapid::bind::vqargs
