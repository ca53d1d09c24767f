/*
 * Hands each seed and draw to numpy.random and copies the array NumPy returns into an Eigen vector
 * that the caller owns.
 */
#include "pyrandom.hpp"

#include <pybind11/numpy.h>

namespace py = pybind11;

namespace velmorapid::bind {

namespace {
Eigen::VectorXd as_vector(const py::object& drawn) {
    // Converting to C-ordered doubles gives one contiguous block even for another dtype or a
    // strided array, so the plain copy of a.size() values below is valid.
    py::array_t<double, py::array::c_style | py::array::forcecast> a(drawn);
    Eigen::VectorXd v(a.size());
    std::copy(a.data(), a.data() + a.size(), v.data());
    return v;
}
}  // namespace

NumpyRandom::NumpyRandom() : random_(py::module_::import("numpy.random")) {}

void NumpyRandom::seed(std::uint32_t s) { random_.attr("seed")(s); }

Eigen::VectorXd NumpyRandom::randn(Eigen::Index n) { return as_vector(random_.attr("randn")(n)); }

Eigen::VectorXd NumpyRandom::rand(Eigen::Index n) { return as_vector(random_.attr("rand")(n)); }

void NumpyRandom::seed(py::handle s) { random_.attr("seed")(s); }

Eigen::VectorXd NumpyRandom::rand(py::handle n) { return as_vector(random_.attr("rand")(n)); }

}  // namespace velmorapid::bind
