#include "reduction_args.hpp"

#include <string>

#include "errors.hpp"
#include "pyarrays.hpp"
#include "vqcommon/vqcommon_args.hpp"

namespace velmorapid::bind::reduction {

namespace {

const py::array& two_dimensional(const py::array& a, const std::string& what, const char* layout) {
    if (a.ndim() != 2)
        throw ValueError(what + " must be a two-dimensional array (" + layout + "), got " +
                         std::to_string(a.ndim()) + " dimension(s)");
    return a;
}

}  // namespace

Eigen::MatrixXd real_matrix(py::handle obj, const char* fn, const char* what, const char* layout) {
    const std::string name = vqargs::where(fn, what);
    return to_eigen(two_dimensional(real_array(obj, name), name, layout), what);
}

Eigen::MatrixXcd complex_matrix(py::handle obj, const char* fn, const char* what, const char* layout) {
    const std::string name = vqargs::where(fn, what);
    if (obj.is_none()) throw TypeError(name + " must be an array of numbers, not None");
    const py::array a = np_asarray(obj);
    if (std::string("biufc").find(dtype_kind(a)) == std::string::npos)
        throw TypeError(name + " must hold numbers, not values of dtype " + py::str(a.dtype()).cast<std::string>());
    return to_eigen_c(two_dimensional(np_asarray(a, "complex128"), name, layout), what);
}

}  // namespace velmorapid::bind::reduction
