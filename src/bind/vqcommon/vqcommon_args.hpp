// Host arguments of the vqcommon.utilities routines: arrays of real numbers (bool, integer or
// float; lists, arrays or scalars) read as float64 through the shared real_array, anything else
// a TypeError, and shapes checked with a ValueError; every text names the routine and the
// argument ("c2dm2: num must ...").
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "vqcommon/statespace.hpp"

namespace velmorapid::bind::vqargs {

namespace py = pybind11;

// "fn: what", the head of every error text.
std::string where(const char* fn, const char* what);

// A coefficient row: 1-D, a scalar, or a 2-D array of one row or one column.
Eigen::VectorXd coef_row(py::handle obj, const char* fn, const char* what);

// A frequency grid of the response routines: the same shapes as a coefficient row.
inline Eigen::VectorXd grid(py::handle obj, const char* fn) { return coef_row(obj, fn, "w"); }

// A vector of values (STDu, STDy, the grid of crsspct): 1-D, or a scalar as one value.
Eigen::VectorXd values(py::handle obj, const char* fn, const char* what);

// One number (a scalar or an array of one element).
double number(py::handle obj, const char* fn, const char* what);

// Whole numbers (delays, flags, block orders), any shape, read in C order; at least one.
std::vector<Eigen::Index> whole_numbers(py::handle obj, const char* fn, const char* what);

// A matrix: at most 2-D; 0-D is 1 x 1 and 1-D one row.
Eigen::MatrixXd matrix(py::handle obj, const char* fn, const char* what);

// The four matrices of a state-space model, read as matrices in the order A, B, C, D.
vqcommon::StateSpace statespace(py::handle A, py::handle B, py::handle C, py::handle D, const char* fn);

}  // namespace velmorapid::bind::vqargs
