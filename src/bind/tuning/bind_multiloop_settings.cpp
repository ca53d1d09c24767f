// velmorapid.multiloop_settings: set-point and load PID settings of every loop from its
// diagonal model, one loop after the other.  Loop k reads row k of Apc_tn and Bpc_tn,
// Delayc[k, k], CV_INT[k] and Tcl[k] (the last two by the host's indexing) before its rule
// runs; the flag is compared only for a first-order model, and Tcl[k] is converted to a
// float only by the rule that uses it.  An error ends the call with no
// result.
#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "module.hpp"
#include "numeric/pyindex.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "tuning/multiloop_rule.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

const char* const doc =
    "Multi-loop PID settings for set-point and load response from the loops' diagonal models.\n"
    "\n"
    "[PID_sp,PID_load] = multiloop_settings(Apc_tn,Bpc_tn,Delayc,CV_INT,Tcl)\n"
    "\n"
    "Apc_tn: ny x 3 denominators in descending powers of s, integrator excluded; [a1, a0, 0] for a first-order model\n"
    "Bpc_tn: ny x 3 numerators aligned with the denominators (at least ny rows; the first coefficient is not used)\n"
    "Delayc: ny x nu dead times; loop k uses Delayc[k, k]\n"
    "CV_INT: ny flags, 1 for an integrating loop, 0 for a self-regulating one (read for first-order models)\n"
    "Tcl: ny closed-loop reference time constants, one per loop\n"
    "PID_sp: ny x 3 non-interacting settings [K, Ti, Td] per loop for a set-point step\n"
    "PID_load: ny x 3 non-interacting settings [K, Ti, Td] per loop for a load disturbance";

enum { kApc, kBpc, kDelayc, kCV_INT, kTcl };

// A two-dimensional float64 argument; `name` names it in the error.
Eigen::MatrixXd matrix(py::handle x, const char* name) {
    const py::array a = real_array(x, std::string("multiloop_settings: ") + name);
    if (a.ndim() != 2) throw ValueError(std::string(name) + " must be a two-dimensional array");
    return to_eigen(a);
}

// Row k of a model matrix: its first three coefficients (the third indexed as the host does).
Eigen::Vector3d model_row(const Eigen::MatrixXd& M, Eigen::Index k) {
    numeric::array_index(k, M.rows());
    numeric::array_index(2, M.cols());
    return M.row(k).head<3>().transpose();
}

}  // namespace

VELMORAPID_MODULE(multiloop_settings, "velmorapid.multiloop_settings", m) {
    static const Signature sig{"multiloop_settings", {"Apc_tn", "Bpc_tn", "Delayc", "CV_INT", "Tcl"}};
    def_function(m, sig, doc, [](const Args& a) -> py::object {
        const py::array apc = real_array(a[kApc], "multiloop_settings: Apc_tn");
        if (apc.ndim() == 0) throw ValueError("Apc_tn must be a two-dimensional array");
        const Eigen::Index ny = apc.shape(0);
        Eigen::MatrixXd PID_sp = Eigen::MatrixXd::Zero(ny, 3), PID_load = Eigen::MatrixXd::Zero(ny, 3);
        if (ny > 0) {
            const Eigen::MatrixXd Apc_tn = matrix(apc, "Apc_tn");
            const Eigen::MatrixXd Bpc_tn = matrix(a[kBpc], "Bpc_tn");
            const Eigen::MatrixXd Delayc = matrix(a[kDelayc], "Delayc");
            for (Eigen::Index k = 0; k < ny; ++k) {
                const Eigen::Vector3d Ac = model_row(Apc_tn, k);
                const Eigen::Vector3d Bc = model_row(Bpc_tn, k);
                const double theta = Delayc(numeric::array_index(k, Delayc.rows(), 0),
                                            numeric::array_index(k, Delayc.cols(), 1));
                const py::object flag = a[kCV_INT][py::int_(k)];
                const py::object Tcl = a[kTcl][py::int_(k)];
                const tuning::LoopFlag is{[&](int v) { return host_equals(flag, v); }};
                const tuning::LoopSettings s = tuning::multiloop_rule(
                    Ac, Bc, theta, is, [&] { return host_float(Tcl); }, static_cast<std::size_t>(k));
                PID_sp.row(k) << s.sp.K, s.sp.Ti, s.sp.Td;
                PID_load.row(k) << s.load.K, s.load.Ti, s.load.Td;
            }
        }
        return py::make_tuple(to_numpy(PID_sp), to_numpy(PID_load));
    });
}
