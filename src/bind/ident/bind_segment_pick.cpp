// velmorapid.tools.segment_pick
#include <pybind11/pybind11.h>

#include "ident/segment_pick.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "segment_args.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

VELMORAPID_MODULE(segment_pick, "velmorapid.tools.segment_pick", m) {
    static const Signature sig{"segment_pick", {"SliceInd", "k", "N"}, 3};
    def_function(m, sig, nullptr, [](const Args& a) -> py::object {
        const MatrixXi64 slices = segments::slice_entry(a[0], a[1]);
        const std::int64_t N = host_index(a[2]);
        return segments::to_host(ident::segment_pick(slices, N));
    });
}
