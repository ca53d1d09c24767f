// Host arguments of the weighted reduction and of the identification steps around it (bj_weighted,
// bj_select, uncert_grade): two-dimensional arrays such as the B polynomials of a model (one row per
// input), weights and bounds (one row per frequency, one column per input) and input records, read as
// float64 through the shared real_array, or as complex128 for a frequency response.  Texts name the
// routine and the argument.
#pragma once

#include <Eigen/Core>
#include <pybind11/pybind11.h>

namespace velmorapid::bind::reduction {

namespace py = pybind11;

// A two-dimensional real array; `layout` says what its rows and columns are ("one row per input").
Eigen::MatrixXd real_matrix(py::handle obj, const char* fn, const char* what, const char* layout);

// A two-dimensional array of numbers as complex values (real ones with a zero imaginary part).
Eigen::MatrixXcd complex_matrix(py::handle obj, const char* fn, const char* what, const char* layout);

}  // namespace velmorapid::bind::reduction
