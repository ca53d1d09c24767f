// Host arguments and results of the loop response routines: model rows, grids and bounds
// read as real numbers, the integrator flag and the type text as the host compares them,
// the settings unpacked as `K, Ti, Td = PID` with the host's texts and checked in their
// order, and None for every result that was not computed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <Eigen/Core>
#include <pybind11/pybind11.h>

#include "loops/loopsim.hpp"

namespace velmorapid::bind::loopargs {

namespace py = pybind11;

// Real numbers of any shape (a row, a column, a scalar), read in C order; anything else a
// TypeError "fn: name must ...".
Eigen::VectorXd row(py::handle x, const char* fn, const char* name);

// `INT == 1`: 1, 1.0 and True count, any other value (None and texts included) does not.
bool integrating(py::handle INT);

// The process model of loopsim's loop, read in the order in which the routines use it:
// the integrator flag, Apc, Bpc (the dead time is the caller's to set).
loops::LoopProcess loop_process(py::handle INT, py::handle Apc, py::handle Bpc, const char* fn);

// SPLLAG, the grid w and the bound BND, each read when the routine first uses it.
loops::LoopInputs deferred_inputs(py::object SPLLAG, py::object w, py::object BND, const char* fn);

// The type text; any other object (or a text that cannot be encoded) matches no type.
std::string type_text(py::handle x);

struct PidSettings {
    double K = 0, Ti = 0, Td = 0;
};

// K, Ti, Td = PID: the host's unpacking errors for anything but three items (TypeError,
// ValueError), each item read as the host's float().
PidSettings unpack_pid(py::handle PID);

// The checks of loopsim, loopsim_filt and loopsim_known in their order: len(PID) == 3
// (TypeError for an object without a length; loops::kPidCountMessage otherwise), then the
// unpacking and loops::pid_settings_fault.  `fault` is the first failing check's message.
struct CheckedPid {
    PidSettings pid;
    const char* fault = nullptr;
};
CheckedPid checked_pid(py::handle PID);

// A result array, or None when it was not computed.
py::object optional_array(const std::optional<Eigen::VectorXd>& v);

// (Ysp, Usp, Yld, Uld, Robust, Message).
py::tuple responses(const loops::LoopResponses& r);

// n None.
py::tuple nones(std::size_t n);

// (None, None, None, None, None, message): a check of the settings failed.
py::tuple failed_check(const char* message);

}  // namespace velmorapid::bind::loopargs
