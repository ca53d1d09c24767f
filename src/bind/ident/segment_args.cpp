#include "segment_args.hpp"

#include <string>

#include "errors.hpp"

namespace velmorapid::bind::segments {

MatrixXi64 slice_entry(py::handle SliceInd, py::handle k) {
    py::object entry = SliceInd[k];  // the host's indexing rules for SliceInd[k]
    py::array slices = np_array(entry, "int64");
    host_assert(slices.ndim() == 2, "SliceInd must be a matrix");
    host_assert(slices.ndim() != 2 || slices.shape(1) == 2, "SliceInd must have two columns");
    if (slices.ndim() < 2)
        throw IndexError("too many indices for array: array is " + std::to_string(slices.ndim()) +
                         "-dimensional, but 2 were indexed");
    if (slices.ndim() > 2)
        throw ValueError("The truth value of an array with more than one element is ambiguous. "
                         "Use a.any() or a.all()");
    return to_eigen_i64(slices, "SliceInd");
}

}  // namespace velmorapid::bind::segments
