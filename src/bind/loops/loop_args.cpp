/*
 * Converts host arguments into the C++ inputs of the loop routines, and their results back into
 * host tuples. Most readers let a conversion error propagate as an exception. checked_pid also
 * reports faults as a message, which failed_check places in the same six-slot layout that
 * responses builds.
 */
#include "loop_args.hpp"

#include <vector>

#include "pyarrays.hpp"
#include "pycollab.hpp"

namespace velmorapid::bind::loopargs {

Eigen::VectorXd row(py::handle x, const char* fn, const char* name) {
    return to_eigen_flat(real_array(x, std::string(fn) + ": " + name));
}

bool integrating(py::handle INT) { return host_equals(INT, 1); }

loops::LoopProcess loop_process(py::handle INT, py::handle Apc, py::handle Bpc, const char* fn) {
    loops::LoopProcess process;
    process.integrating = integrating(INT);
    process.Apc = row(Apc, fn, "Apc");
    process.Bpc = row(Bpc, fn, "Bpc");
    return process;
}

// The lambdas hold their own references to the host objects, but fn is kept as a bare pointer and
// must outlive the returned inputs.
loops::LoopInputs deferred_inputs(py::object SPLLAG, py::object w, py::object BND, const char* fn) {
    return {[SPLLAG] { return host_float(SPLLAG); }, [w, fn] { return row(w, fn, "w"); },
            [BND, fn] { return row(BND, fn, "BND"); }};
}

std::string type_text(py::handle x) { return host_text(x).value_or(std::string()); }

PidSettings unpack_pid(py::handle PID) {
    const std::vector<py::object> items = unpack(PID, 3);
    return {host_float(items[0]), host_float(items[1]), host_float(items[2])};
}

CheckedPid checked_pid(py::handle PID) {
    CheckedPid c;
    // Tested before unpacking, so a wrong count becomes a message instead of unpack's exception.
    if (py::len(PID) != 3) {
        c.fault = loops::kPidCountMessage;
        return c;
    }
    c.pid = unpack_pid(PID);
    c.fault = loops::pid_settings_fault(c.pid.K, c.pid.Ti, c.pid.Td);
    return c;
}

py::object optional_array(const std::optional<Eigen::VectorXd>& v) {
    return v ? py::object(to_numpy_1d(*v)) : py::object(py::none());
}

py::tuple responses(const loops::LoopResponses& r) {
    return py::make_tuple(optional_array(r.Ysp), optional_array(r.Usp), optional_array(r.Yld),
                          optional_array(r.Uld), optional_array(r.Robust), py::str(r.Message));
}

py::tuple nones(std::size_t n) {
    // A tuple made by size starts with null slots, so each needs a real None before the host sees
    // it.
    py::tuple t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = py::none();
    return t;
}

py::tuple failed_check(const char* message) {
    py::tuple t = nones(6);
    t[5] = py::str(message);
    return t;
}

}  // namespace velmorapid::bind::loopargs
