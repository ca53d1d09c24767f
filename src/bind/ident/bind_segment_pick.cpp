// velmorapid.tools.segment_pick
#include <pybind11/pybind11.h>

#include "ident/segment_pick.hpp"
#include "ident_calls.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "segment_args.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

// The entry SliceInd[k] is read and checked before N is converted, so a bad entry raises its error
// first even when N is unusable too.
ident::SegmentSelection calls::segment_pick(py::handle SliceInd, py::handle k, py::handle N) {
    const MatrixXi64 slices = segments::slice_entry(SliceInd, k);
    return ident::segment_pick(slices, host_index(N));
}

VELMORAPID_MODULE(segment_pick, "velmorapid.tools.segment_pick", m) {
    static const Signature sig{"segment_pick", {"SliceInd", "k", "N"}, 3};
    // When nothing is selected, the second item returned is a 0 x 2 array instead of a 1-D list.
    def_function(m, sig, nullptr, [](const Args& a) -> py::object {
        return segments::to_host(calls::segment_pick(a[0], a[1], a[2]));
    });
}
