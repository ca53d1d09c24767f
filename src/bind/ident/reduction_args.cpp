/*
 * Brings host arrays into the two-dimensional form that the reduction routines work on:
 * real_matrix converts to real values and refuses an array that is not 2-D, while one_row reshapes
 * a 1-D array instead of refusing it.
 */
#include "reduction_args.hpp"

#include <string>

#include "errors.hpp"
#include "pyarrays.hpp"
#include "vqcommon/vqcommon_args.hpp"

namespace velmorapid::bind::reduction {

namespace {

// Returns a reference to its argument, so a temporary may be passed only if the result is used
// within the same full expression, as real_matrix does.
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

// The -1 lets NumPy work out the column count: 5 values become 1 x 5.
py::array one_row(py::array a) { return a.ndim() == 1 ? py::array(a.attr("reshape")(1, -1)) : a; }

}  // namespace velmorapid::bind::reduction
