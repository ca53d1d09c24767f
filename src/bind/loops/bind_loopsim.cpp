// velmorapid.loopsim: closed-loop PID responses.  The arguments are converted in the order
// in which the routine uses them: the call record first, then the settings checks, then
// the process, the type and the grid.
#include <string>
#include <variant>
#include <vector>

#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "loop_args.hpp"
#include "loops/loopsim.hpp"
#include "loops/pid_polynomials.hpp"
#include "loops/sparse_row.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pyrecord.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

enum { kApc, kBpc, kDelay, kBND, kINT, kPID, kType, kTs, kW, kSPLLAG, kExportFile };

Eigen::VectorXd row(py::handle x, const char* name) { return loopargs::row(x, "loopsim", name); }

}  // namespace

VELMORAPID_MODULE(loopsim, "velmorapid.loopsim", m) {
    static const Signature sig{
        "loopsim", {"Apc", "Bpc", "Delay", "BND", "INT", "PID", "Type", "Ts", "w", "SPLLAG", "export_file"}, 10};
    def_function(m, sig, nullptr, [](const Args& a) -> py::object {
        if (a.given(kExportFile) && host_bool(a[kExportFile])) record_call("velmorapid.loopsim", sig, a, 10);

        // K, Ti, Td = PID: the count first, then the items as iteration gives them
        const loopargs::CheckedPid pid = loopargs::checked_pid(a[kPID]);
        if (pid.fault) return loopargs::failed_check(pid.fault);

        loops::LoopProcess process = loopargs::loop_process(a[kINT], a[kApc], a[kBpc], "loopsim");
        const double Ts = host_float(a[kTs]);
        process.Delay = host_float(a[kDelay]);
        const std::string Type = loopargs::type_text(a[kType]);
        const loops::LoopInputs in = loopargs::deferred_inputs(a[kSPLLAG], a[kW], a[kBND], "loopsim");
        return loopargs::responses(loops::loopsim(process, pid.pid.K, pid.pid.Ti, pid.pid.Td, Type, Ts, in));
    });
}

// The controller table, reachable from the test suite; not part of the public interface.
VELMORAPID_MODULE(_loops_testing, "velmorapid._core._loops_testing", m) {
    m.def("pid_polynomials", [](double K, double Ti, double Td, const std::string& Type, double SPLLAG,
                                double factor, const std::string& unknown) -> py::tuple {
        const loops::PidPolynomials c = loops::pid_polynomials(K, Ti, Td, Type, SPLLAG, factor, unknown.c_str());
        if (const auto* one = std::get_if<loops::OneDofPid>(&c))
            return py::make_tuple(to_numpy_1d(one->Acpid), to_numpy_1d(one->Bcpid));
        const auto& two = std::get<loops::TwoDofPid>(c);
        return py::make_tuple(to_numpy_1d(two.Rc), to_numpy_1d(two.Tc), to_numpy_1d(two.Sc));
    });
    // Filters side by side: each item (b, delay of b, a, zeros behind a, input or None for
    // the unit step), n samples each.
    m.def("lfilter_rows", [](const py::list& items, Eigen::Index n) -> py::list {
        std::vector<loops::SparseRow> rows;
        std::vector<Eigen::VectorXd> inputs;
        rows.reserve(2 * items.size());
        inputs.reserve(items.size());
        for (py::handle item : items) {
            const py::tuple t = py::reinterpret_borrow<py::tuple>(item);
            rows.push_back(loops::SparseRow::delayed(row(t[0], "b"), t[1].cast<Eigen::Index>()));
            rows.push_back(loops::SparseRow::padded(row(t[2], "a"), t[3].cast<Eigen::Index>()));
            inputs.push_back(t[4].is_none() ? Eigen::VectorXd() : row(t[4], "x"));
        }
        std::vector<loops::Filter> filters;
        for (std::size_t f = 0; f < items.size(); ++f)
            filters.push_back({rows[2 * f], rows[2 * f + 1], inputs[f].size() ? &inputs[f] : nullptr});
        py::list out;
        for (const Eigen::VectorXd& y : loops::lfilter(filters, n)) out.append(to_numpy_1d(y));
        return out;
    });
}
