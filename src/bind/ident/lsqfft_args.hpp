// Host arguments of the FFT least-squares estimators (lsqfft, lsqfft_seg, lsqfft_tri): the delay-length
// assertion, the two-dimensional unpacking of U, and the delays, segment rows and orders read ahead with the
// host's own errors kept for the step that uses them.
#pragma once

#include <exception>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "ident/lsqfft_core.hpp"

namespace velmorapid::bind {

namespace py = pybind11;

// Runs f; the exception it ends with, kept for the later step where the host would meet it.
template <class F>
std::exception_ptr attempt(F&& f) {
    try {
        f();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// assert len(Delay) == U.shape[1], "The length of Delay must be equal to the number of inputs" (only while
// host assertions are on; U.shape[1] of a one-dimensional U raises the host's IndexError).
void assert_delay_length(py::handle Delay, const py::array& U);
// The same for inputs of `inputs` columns.
void assert_delay_length(py::handle Delay, Eigen::Index inputs);

// N, nuo = U.shape
void unpack_shape_2d(const py::array& U);

// Delay[0 .. count-1] as whole numbers; reading stops at the first entry the host cannot deliver.
ident::DelayList read_delays(py::handle Delay, Eigen::Index count);

// Every row of SlInd unpacked into two slice bounds (first, last).
ident::SegmentList read_segments(py::handle SlInd);

// One whole number (an order).
ident::ReadAhead<Eigen::Index> read_whole_number(py::handle n);

// The shifted array U[d:, k] = U[:N-d, k], U[:d, k] = 0 for every column, in place in the host's array (any
// dtype, any strides), reading Delay[k] as it goes.
void shift_columns_in_place(const py::array& U, py::handle Delay);

}  // namespace velmorapid::bind
