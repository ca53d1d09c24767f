/*
 * Reads the excluded ranges and sample numbers that segment selection works with, and turns a
 * selection back into host arrays. Sample numbers pass through index_array, which tests the
 * element type, before sample_numbers tests the dimensions and converts to int64; the type error
 * therefore comes first.
 */
#include "segment_args.hpp"

#include <string>

#include "errors.hpp"

namespace velmorapid::bind::segments {

MatrixXi64 slice_entry(py::handle SliceInd, py::handle k) {
    py::object entry = SliceInd[k];  // the host's indexing rules for SliceInd[k]
    py::array slices = np_array(entry, "int64");
    host_assert(slices.ndim() == 2, "SliceInd must be a matrix");
    // The ndim test lets an array that is not 2-D through to the checks below without reading
    // shape(1), which a 1-D array lacks.
    host_assert(slices.ndim() != 2 || slices.shape(1) == 2, "SliceInd must have two columns");
    if (slices.ndim() < 2)
        throw IndexError("too many indices for array: array is " + std::to_string(slices.ndim()) +
                         "-dimensional, but 2 were indexed");
    if (slices.ndim() > 2)
        throw ValueError("The truth value of an array with more than one element is ambiguous. "
                         "Use a.any() or a.all()");
    return to_eigen_i64(slices, "SliceInd");
}

py::tuple to_host(const ident::SegmentSelection& sel) {
    // SlSampk is replaced by a 0 x 2 matrix here, so callers must not expect a 1-D second item
    // when nothing is selected.
    if (sel.empty) return py::make_tuple(to_numpy(sel.SlIndk), to_numpy(MatrixXi64(0, 2)));
    return py::make_tuple(to_numpy(sel.SlIndk), to_numpy_1d(sel.SlSampk));
}

py::array index_array(py::handle SlSampk) {
    py::array S = np_asarray(SlSampk);
    const char kind = dtype_kind(S);
    // The type is tested before any integer conversion, so 3.0 is refused, not truncated. An empty
    // Python list is refused as well, since NumPy makes it float64.
    if (kind != 'i' && kind != 'u' && kind != 'b')
        throw IndexError("arrays used as indices must be of integer (or boolean) type");
    return S;
}

VectorXi64 sample_numbers(py::handle SlSampk, const char* fn, const char* what) {
    const py::array S = index_array(SlSampk);
    if (S.ndim() != 1)
        throw ValueError(std::string(fn) + ": " + what + " must be a one-dimensional array of sample numbers");
    return to_eigen_i64(np_asarray(S, "int64"), what).col(0);
}

}  // namespace velmorapid::bind::segments
