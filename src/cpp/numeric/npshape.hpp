// NumPy's shape rules where arrays are put together, with NumPy's error texts.  Shapes are
// lists of axis sizes, the first axis first (an empty list is a 0-D array).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "errors.hpp"

namespace velmorapid::numeric {

using Shape = std::vector<Eigen::Index>;

// A shape as NumPy's error texts write it, without blanks: "()", "(3,)", "(2,3)".
inline std::string shape_text(const Shape& s) {
    std::string t = "(";
    for (std::size_t d = 0; d < s.size(); ++d) t += (d ? "," : "") + std::to_string(s[d]);
    return t + (s.size() == 1 ? ",)" : ")");
}

// NumPy's ValueErrors for shapes that do not broadcast: an assignment x[...] = v of a value of shape
// `from` into a target of shape `into`, and an elementwise operation on operands of shapes a and b.
[[noreturn]] inline void broadcast_input_error(const Shape& from, const Shape& into) {
    throw ValueError("could not broadcast input array from shape " + shape_text(from) + " into shape " +
                     shape_text(into));
}
[[noreturn]] inline void broadcast_operands_error(const Shape& a, const Shape& b) {
    throw ValueError("operands could not be broadcast together with shapes " + shape_text(a) + " " +
                     shape_text(b) + " ");
}

// M[i, :n] = v: v of n values, or one value for all n; broadcast_input_error otherwise.
inline void assign_row(Eigen::Ref<Eigen::MatrixXd> M, Eigen::Index i, const Eigen::VectorXd& v, Eigen::Index n) {
    if (v.size() == 1) M.row(i).head(n).setConstant(v[0]);
    else if (v.size() == n) M.row(i).head(n) = v.transpose();
    else broadcast_input_error({v.size()}, {n});
}

// np.column_stack((a, b)): an array of fewer than two dimensions is first made a column
// ((n,) -> (n, 1), () -> (1, 1)); then both must have the same number of dimensions and the
// same sizes on every axis but axis 1, along which they are joined.  The joined shape, or
// NumPy's ValueError.
inline Shape column_stack_shape(const Shape& a, const Shape& b) {
    auto column = [](const Shape& s) {
        if (s.empty()) return Shape{1, 1};
        if (s.size() == 1) return Shape{s[0], 1};
        return s;
    };
    const Shape x = column(a), y = column(b);
    if (x.size() != y.size())
        throw ValueError("all the input arrays must have same number of dimensions, but the array at index 0 has " +
                         std::to_string(x.size()) + " dimension(s) and the array at index 1 has " +
                         std::to_string(y.size()) + " dimension(s)");
    for (std::size_t d = 0; d < x.size(); ++d)
        if (d != 1 && x[d] != y[d])
            throw ValueError("all the input array dimensions except for the concatenation axis must match exactly, "
                             "but along dimension " + std::to_string(d) + ", the array at index 0 has size " +
                             std::to_string(x[d]) + " and the array at index 1 has size " + std::to_string(y[d]));
    Shape joined = x;
    joined[1] += y[1];
    return joined;
}

}  // namespace velmorapid::numeric
