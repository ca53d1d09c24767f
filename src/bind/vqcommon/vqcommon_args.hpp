// Host arguments of the vqcommon.utilities routines: arrays of real numbers (bool, integer or
// float; lists, arrays or scalars) read as float64 through the shared real_array, anything else
// a TypeError, and shapes checked with a ValueError; every text names the routine and the
// argument ("c2dm2: num must ...").  Below them the host entries of the routines that
// another public module also binds as its own (velmorapid.loopsim_multi).
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "pyargs.hpp"
#include "vqcommon/statespace.hpp"
#include "vqcommon/freqresp.hpp"

namespace velmorapid::bind::vqargs {

namespace py = pybind11;

// "fn: what", the head of every error text.
std::string where(const char* fn, const char* what);

// A coefficient row: 1-D, a scalar, or a 2-D array of one row or one column.
Eigen::VectorXd coef_row(py::handle obj, const char* fn, const char* what);

// One coefficient row per input: a 2-D array of rows, or a 1-D row as one input.
Eigen::MatrixXd coef_rows(py::handle obj, const char* fn, const char* what);

// A signal with its samples down the rows, 1-D or 2-D; `ndim` keeps the caller's layout.
struct Signal {
    Eigen::MatrixXd x;
    py::ssize_t ndim;
};
py::array signal_array(py::handle obj, const char* fn, const char* what);
Signal signal(py::handle obj, const char* fn, const char* what);

// A single-input signal: 1-D, or 2-D with one column.
Eigen::VectorXd single_signal(py::handle obj, const char* fn, const char* what, py::ssize_t* ndim = nullptr);

// A frequency grid of the response routines: the same shapes as a coefficient row.
inline Eigen::VectorXd grid(py::handle obj, const char* fn) { return coef_row(obj, fn, "w"); }

// A vector of values (STDu, STDy, the grid of crsspct): 1-D, or a scalar as one value.
Eigen::VectorXd values(py::handle obj, const char* fn, const char* what);

// One number (a scalar or an array of one element).
double number(py::handle obj, const char* fn, const char* what);

// Whole numbers (delays, flags, block orders), any shape, read in C order; at least one.
std::vector<Eigen::Index> whole_numbers(py::handle obj, const char* fn, const char* what);

// A 2-D array of numbers, complex ones included, one row per frequency (spectral and
// frequency-response matrices), read as complex128.
Eigen::MatrixXcd complex_matrix(py::handle obj, const char* fn, const char* what);

// A matrix argument; 0-D is 1 x 1, 1-D one row.
Eigen::MatrixXd matrix(py::handle obj, const char* fn, const char* what);

// The four matrices of a state-space model, read in their order as matrix() reads each.
vqcommon::StateSpace statespace(py::handle A, py::handle B, py::handle C, py::handle D, const char* fn);

// (A, B, C, D) as a host tuple of new 2-D arrays.
py::tuple to_host(const vqcommon::StateSpace& ss);

// The optional method argument i of the zero-order-hold routines: absent or "zoh".
void require_zoh(const Args& a, std::size_t i, const char* fn);

// Two rows as a host tuple of 1-D arrays.
py::tuple pair(const Eigen::VectorXd& first, const Eigen::VectorXd& second);

// Host entries: get_sub(A, B, C, D, ORDS, i), ss2armax(A, B, C, D), misofrq(A, B, w) and
// c2dm2(num, den, T[, method]), their arguments read in that order.
py::object get_sub_entry(const Args& a);
py::object ss2armax_entry(const Args& a);
py::object misofrq_entry(const Args& a);
py::object c2dm2_entry(const Args& a);
// d_bode2's result as the host receives it: (mag, phase), two 1-D arrays.
py::tuple bode_result(const vqcommon::BodeResult& r);

}  // namespace velmorapid::bind::vqargs
