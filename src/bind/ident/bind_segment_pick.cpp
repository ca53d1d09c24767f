// velmorapid.tools.segment_pick
#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "ident/segment_pick.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

VELMORAPID_MODULE(segment_pick, "velmorapid.tools.segment_pick", m) {
    static const Signature sig{"segment_pick", {"SliceInd", "k", "N"}, 3};
    def_function(m, sig, nullptr, [](const Args& a) -> py::object {
        py::object entry = a[0][a[1]];  // the host's indexing rules for SliceInd[k]
        py::array slices = np_array(entry, "int64");
        host_assert(slices.ndim() == 2, "SliceInd must be a matrix");
        host_assert(slices.ndim() != 2 || slices.shape(1) == 2, "SliceInd must have two columns");
        // With assertions off, NumPy's own errors where a missing dimension is first read.
        if (slices.ndim() < 2)
            throw IndexError("too many indices for array: array is " + std::to_string(slices.ndim()) +
                             "-dimensional, but 2 were indexed");
        if (slices.ndim() > 2)
            throw ValueError("The truth value of an array with more than one element is ambiguous. "
                             "Use a.any() or a.all()");
        const std::int64_t N = host_index(a[2]);
        const ident::SegmentSelection sel = ident::segment_pick(to_eigen_i64(slices, "SliceInd"), N);
        if (sel.empty) return py::make_tuple(to_numpy(sel.SlIndk), to_numpy(MatrixXi64(0, 2)));
        return py::make_tuple(to_numpy(sel.SlIndk), to_numpy_1d(sel.SlSampk));
    });
}
