// velmorapid.mv_screen
#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "ident/mv_screen.hpp"
#include "ident_calls.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

// Screens a host matrix and returns two lists, single column numbers from ConstIndx and index
// pairs from CorIndx. The argument is copied, held to exactly two dimensions and converted
// according to its element kind; the module function then passes the Screening through this helper
// to get host integers.
py::tuple result(const ident::Screening& s) {
    py::list c, p;
    for (auto k : s.ConstIndx) c.append(py::int_(k));
    for (auto& jk : s.CorIndx) p.append(py::make_tuple(py::int_(jk.first), py::int_(jk.second)));
    return py::make_tuple(c, p);
}

}  // namespace

ident::Screening calls::mv_screen(py::handle MVdat) {
    py::array X = np_array(MVdat);  // the routine's own copy
    if (X.ndim() < 2) throw IndexError("tuple index out of range");
    if (X.ndim() > 2) throw ValueError("m has more than 2 dimensions");
    switch (dtype_kind(X)) {
        case 'b': case 'i': case 'u': {
            // Doubles hold integers exactly only up to 2^53, so 9007199254740993 would turn into
            // 9007199254740992. The 64-bit copy goes along for that reason; it is a local, so the
            // pointer holds only during the call.
            const auto exact = to_eigen_i64(np_asarray(X, "int64"), "MVdat");
            return ident::mv_screen(to_eigen(np_asarray(X, "float64"), "MVdat"), &exact);
        }
        case 'f':
            return ident::mv_screen(to_eigen(np_asarray(X, "float64"), "MVdat"));
        case 'c':
            return ident::mv_screen(to_eigen_c(np_asarray(X, "complex128"), "MVdat"));
        case 'O':  // numbers held as objects: float() each, as NumPy's arithmetic would
            return ident::mv_screen(to_eigen(np_asarray(X, "float64"), "MVdat"));
        default:
            throw TypeError("MVdat must hold numbers, not " + std::string(py::str(X.dtype())));
    }
}

VELMORAPID_MODULE(mv_screen, "velmorapid.mv_screen", m) {
    static const Signature sig{"mv_screen", {"MVdat"}, 1};
    def_function(m, sig, nullptr, [](const Args& a) -> py::object { return result(calls::mv_screen(a[0])); });
}
