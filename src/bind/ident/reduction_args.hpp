// Host arguments of the weighted reduction and of the identification steps around it (bj_weighted,
// bj_select, uncert_grade): two-dimensional arrays such as the B polynomials of a model (one row per
// input), weights and bounds (one row per frequency, one column per input) and input records, read as
// float64 through the shared real_array (a frequency response goes through vqargs::complex_matrix).  Texts
// name the routine and the argument.  Also the pair reductions' (reduce_siso, reduce_ct) reshape of a
// model's matrices.
#pragma once

#include <Eigen/Core>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace velmorapid::bind::reduction {

namespace py = pybind11;

// A two-dimensional real array; `layout` says what its rows and columns are ("one row per input").
Eigen::MatrixXd real_matrix(py::handle obj, const char* fn, const char* what, const char* layout);

// a.reshape(1, -1) for a one-dimensional array (a 1-D C or D of a stacked model is one row), else a itself.
py::array one_row(py::array a);

}  // namespace velmorapid::bind::reduction
