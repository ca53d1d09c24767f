#include "lsqfft_args.hpp"

#include <limits>
#include <string>

#include "errors.hpp"
#include "pyarrays.hpp"

namespace velmorapid::bind {

namespace {

py::object slice(py::handle start, py::handle stop) {
    PyObject* s = PySlice_New(start.ptr(), stop.ptr(), nullptr);
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(s);
}

// A slice bound as Python's slicing reads it: __index__, clamped to the machine range.
Eigen::Index slice_bound(py::handle x) {
    if (!PyIndex_Check(x.ptr()))
        throw TypeError("slice indices must be integers or None or have an __index__ method");
    const Py_ssize_t v = PyNumber_AsSsize_t(x.ptr(), nullptr);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    return static_cast<Eigen::Index>(v);
}

// first, last = row
ident::Segment unpack_row(py::handle row) {
    PyObject* it = PyObject_GetIter(row.ptr());
    if (!it) {
        PyErr_Clear();
        throw TypeError(std::string("cannot unpack non-iterable ") + Py_TYPE(row.ptr())->tp_name + " object");
    }
    py::object iter = py::reinterpret_steal<py::object>(it);
    py::object items[2];
    int got = 0;
    for (; got < 3; ++got) {
        PyObject* item = PyIter_Next(iter.ptr());
        if (!item) {
            if (PyErr_Occurred()) throw py::error_already_set();
            break;
        }
        py::object o = py::reinterpret_steal<py::object>(item);
        if (got == 2) throw ValueError("too many values to unpack (expected 2)");
        items[got] = std::move(o);
    }
    if (got < 2) throw ValueError("not enough values to unpack (expected 2, got " + std::to_string(got) + ")");
    // The window is a slice [first - 1 + skip : last]: the first number takes part in arithmetic, the last is
    // the slice's stop itself, so None there runs to the end of the record.
    if (items[0].is_none())
        throw TypeError("unsupported operand type(s) for -: 'NoneType' and 'int'");
    const Eigen::Index last = items[1].is_none() ? std::numeric_limits<Eigen::Index>::max() : slice_bound(items[1]);
    return {slice_bound(items[0]), last};
}

// One delay as the length of the zeros it is shifted by: a whole number, but no truth value, which NumPy
// refuses as a length although the host counts it as an integer.
Eigen::Index delay_samples(py::handle d) {
    if (PyBool_Check(d.ptr()) || py::isinstance(d, py::module_::import("numpy").attr("bool_")))
        throw TypeError("expected a sequence of integers or a single integer, got '" + std::string(py::str(d)) + "'");
    return host_index(d);
}

}  // namespace

void assert_delay_length(py::handle Delay, const py::array& U) {
    if (Delay.is_none() || !assertions_enabled()) return;
    const auto len = static_cast<Eigen::Index>(py::len(Delay));
    if (U.ndim() < 2) throw IndexError("tuple index out of range");
    host_assert(len == U.shape(1), "The length of Delay must be equal to the number of inputs");
}

void assert_delay_length(py::handle Delay, Eigen::Index inputs) {
    if (Delay.is_none() || !assertions_enabled()) return;
    host_assert(static_cast<Eigen::Index>(py::len(Delay)) == inputs,
                "The length of Delay must be equal to the number of inputs");
}

void unpack_shape_2d(const py::array& U) {
    if (U.ndim() < 2)
        throw ValueError("not enough values to unpack (expected 2, got " + std::to_string(U.ndim()) + ")");
    if (U.ndim() > 2) throw ValueError("too many values to unpack (expected 2)");
}

ident::DelayList read_delays(py::handle Delay, Eigen::Index count) {
    ident::DelayList out;
    try {
        for (Eigen::Index k = 0; k < count; ++k) out.push(delay_samples(Delay[py::int_(k)]));
    } catch (...) {
        out.fail(std::current_exception());
    }
    return out;
}

ident::SegmentList read_segments(py::handle SlInd) {
    ident::SegmentList out;
    try {
        for (py::handle row : SlInd) out.push(unpack_row(row));
    } catch (...) {
        out.fail(std::current_exception());
    }
    return out;
}

ident::ReadAhead<Eigen::Index> read_whole_number(py::handle n) {
    ident::ReadAhead<Eigen::Index> out;
    try {
        out.push(host_index(n));
    } catch (...) {
        out.fail(std::current_exception());
    }
    return out;
}

void shift_columns_in_place(const py::array& U, py::handle Delay) {
    const Eigen::Index N = U.shape(0);
    for (Eigen::Index k = 0; k < U.shape(1); ++k) {
        const Eigen::Index d = delay_samples(Delay[py::int_(k)]);
        ident::check_delay(d, N);
        if (d == 0) continue;
        py::object col = U[py::make_tuple(slice(py::none(), py::none()), py::int_(k))];
        // NumPy copies overlapping source and destination through a buffer.
        col[slice(py::int_(d), py::none())] = col[slice(py::none(), py::int_(N - d))];
        col[slice(py::none(), py::int_(d))] = py::int_(0);
    }
}

}  // namespace velmorapid::bind
