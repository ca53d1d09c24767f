// Argument handling shared by the pretreatment bindings (treat_loop, treat_miso) and the
// routines that pretreat through them: the selection U[SlSampk - 1, :], yk[SlSampk - 1]
// with NumPy's errors in NumPy's order, treat_miso's flag and array checks, and the
// pretreatment tuple as host objects.
#pragma once

#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "ident/pretreat.hpp"
#include "pyarrays.hpp"
#include "pyrandom.hpp"

namespace velmorapid::bind::pretreat {

namespace py = pybind11;

inline std::string too_many_indices(py::ssize_t ndim, int given) {
    return "too many indices for array: array is " + std::to_string(ndim) + "-dimensional, but " +
           std::to_string(given) + " were indexed";
}

// SlSampk (already an int64 array of any shape) in C order.
inline ident::VectorXi64 flat_samples(const py::array& S) {
    py::array c = np_asarray(py::module_::import("numpy").attr("ravel")(S), "int64");
    return to_eigen_i64(c, "SlSampk").col(0);
}

// What the selection reads of an array: its number of dimensions and of rows.
struct Shape {
    py::ssize_t ndim = 0;
    py::ssize_t rows = 0;
};
inline Shape shape_of(const py::array& a) { return {a.ndim(), a.ndim() > 0 ? a.shape(0) : 0}; }

// The selection steps of both routines: Ush = U[S - 1, :], ysh = yk[S - 1], then
// N, nu = Ush.shape.  Raises what NumPy and the host raise there; returns the sample
// numbers s (S in C order) of a one-dimensional S of `s_ndim` dimensions.
inline ident::VectorXi64 select(Shape U, Shape yk, const ident::VectorXi64& s, py::ssize_t s_ndim) {
    if (U.ndim < 2) throw IndexError(too_many_indices(U.ndim, 2));
    ident::sample_rows(s, U.rows);
    if (yk.ndim < 1) throw IndexError(too_many_indices(0, 1));
    ident::sample_rows(s, yk.rows);
    const py::ssize_t ush_ndim = s_ndim + U.ndim - 1;
    if (ush_ndim > 2) throw ValueError("too many values to unpack (expected 2)");
    if (ush_ndim < 2)
        throw ValueError("not enough values to unpack (expected 2, got " + std::to_string(ush_ndim) + ")");
    if (s_ndim != 1) throw ValueError("SlSampk must be a one-dimensional array of sample numbers");
    return s;
}

inline ident::VectorXi64 select(const py::array& U, const py::array& yk, const py::array& S) {
    return select(shape_of(U), shape_of(yk), flat_samples(S), S.ndim());
}

// treat_miso's first check, before its arguments are read.
inline void require_miso_flag(py::handle CV_INTk) {
    if (host_not_equals(CV_INTk, 0) && host_not_equals(CV_INTk, 1)) throw ValueError("CV_INTk must be either 0 or 1");
}

// treat_miso's checks of its arrays once SlSampk is an index array: U two-dimensional, then
// the selection.  Every caller of the multi-input pretreatment reads its arguments here.
inline ident::VectorXi64 miso_selection(Shape U, Shape yk, const ident::VectorXi64& s, py::ssize_t s_ndim) {
    return select(U, yk, s, s_ndim);
}

// A host array of one or more dimensions as a matrix of its rows (samples) by the rest,
// in C order, so that each column is one signal along the samples.
inline Eigen::MatrixXd signal_matrix(const py::array& a) {
    py::ssize_t rest = 1;
    for (py::ssize_t d = 1; d < a.ndim(); ++d) rest *= a.shape(d);
    py::array f = np_asarray(a, "float64");
    return to_eigen(np_asarray(f.attr("reshape")(py::make_tuple(a.shape(0), rest))), "signal");
}

// m back in the given host shape (C order).
inline py::object shaped(const Eigen::MatrixXd& m, const py::array& like) {
    py::array out = to_numpy(m);
    return out.attr("reshape")(like.attr("shape"));
}

// treat_loop(U, yk, SlSampk, CV_INTk) on host arguments, read in the routine's order with its errors, and
// run on the process-wide generator; `yk` is the output as read, whose shape the host's yn takes.
struct LoopRun {
    ident::Pretreatment r;
    py::array yk;
};
inline LoopRun run_treat_loop(py::handle U_arg, py::handle yk_arg, py::handle SlSampk, py::handle CV_INTk) {
    if (U_arg.is_none() || yk_arg.is_none() || SlSampk.is_none()) throw ValueError("Not enough input arguments!");
    py::array U = np_array(U_arg);
    host_assert(U.ndim() == 2, "U must be a matrix");
    py::array yk = np_array(yk_arg);
    if (yk.ndim() == 1) yk = yk.attr("reshape")(yk.shape(0), 1);
    py::array S = np_array(SlSampk, "int64");
    const ident::VectorXi64 s = select(U, yk, S);
    host_assert(yk.ndim() == 2 && yk.shape(1) == 1, "The shape of ysh must be (N, 1)");
    const bool integrating = host_equals(CV_INTk, 1);
    const Eigen::MatrixXd Ue = to_eigen(np_asarray(U, "float64"), "U");
    const Eigen::MatrixXd ye = signal_matrix(yk);
    NumpyRandom rng;
    return {ident::treat_loop(Ue, ye, s, integrating, rng), std::move(yk)};
}

// (Un, MeanUk, STDuk, yn, MeanYk, STDyk); yn takes the shape of `yshape`.
inline py::tuple result(const ident::Pretreatment& r, const py::array& yshape) {
    return py::make_tuple(to_numpy(r.Un), to_numpy_1d(r.MeanUk), to_numpy_1d(r.STDuk), shaped(r.yn, yshape),
                          np_float64(r.MeanYk), np_float64(r.STDyk));
}

}  // namespace velmorapid::bind::pretreat
