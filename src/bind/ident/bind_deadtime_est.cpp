// velmorapid.tools.deadtime_est
#include <pybind11/pybind11.h>

#include "errors.hpp"
#include "ident/deadtime_est.hpp"
#include "ident_calls.hpp"
#include "lsqfft_args.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "pyrandom.hpp"
#include "segment_args.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

// Binds the dead-time search and also offers it to other C++ callers through calls::deadtime_est.
// Input shapes are checked at once, but the per-output flags and excluded ranges are read ahead
// with their errors stored, so a bad entry matters only when the search gets to it. The search
// result is then turned into nested Python lists and arrays.
const char* const doc = R"(
    Estimate one dead time in samples per output of a multi-input record.

    Parameters:
        MVdata: inputs, N x nu (N >= 150)
        CVdata: outputs, N x ny
        CV_INT: per output, 1 for an integrating output
        CVslice: per output, the excluded ranges [first, last] (1-based), ended by [-1, -1]

    Returns:
        Delay: ny x nu integer array, row k the dead time of output k for every input
        ErrTest: per output [the candidates tried, their scores]
    )";

// Entry k of CVslice and of CV_INT for every output, read ahead: the first failing read is kept and raised
// when the search reaches that output.
ident::ReadAhead<ident::MatrixXi64> read_slices(py::handle CVslice, Eigen::Index ny) {
    // Entries read before a failure stay in the list. With ny = 3 and a bad entry 1, out holds
    // entry 0 and the stored error, and entry 2 is never read.
    ident::ReadAhead<ident::MatrixXi64> out;
    out.fail(attempt([&] {
        for (Eigen::Index k = 0; k < ny; ++k) out.push(segments::slice_entry(CVslice, py::int_(k)));
    }));
    return out;
}

ident::ReadAhead<int> read_flags(py::handle CV_INT, Eigen::Index ny) {
    ident::ReadAhead<int> out;
    out.fail(attempt([&] {
        // The flag is an equality test against 1, not a truth test, so an entry of 2 gives 0.
        for (Eigen::Index k = 0; k < ny; ++k) out.push(host_equals(CV_INT[py::int_(k)], 1) ? 1 : 0);
    }));
    return out;
}

// Each ErrTest entry is a two-element list, candidates first. A diverged score is handed out as a
// Python int and a normal one as a NumPy float, so the element types in one list can differ.
py::tuple result(const ident::DelaySearch& r) {
    py::list ErrTest;
    for (const ident::DelayCandidates& c : r.ErrTest) {
        py::list ErrTem;
        for (const ident::CandidateScore& s : c.ErrTem)
            ErrTem.append(s.diverged ? py::object(py::int_(static_cast<long>(s.value))) : np_float64(s.value));
        py::list entry;
        entry.append(to_numpy_1d(c.TryDelays));
        entry.append(ErrTem);
        ErrTest.append(entry);
    }
    return py::make_tuple(to_numpy(r.Delay), ErrTest);
}

}  // namespace

ident::DelaySearch calls::deadtime_est(py::handle MVdata, py::handle CVdata, py::handle CV_INT, py::handle CVslice) {
    // N, nu = MVdata.shape; ny = CVdata.shape[1]
    const py::array MV = real_array(MVdata, "deadtime_est: MVdata");
    unpack_shape_2d(MV);
    const py::array CV = real_array(CVdata, "deadtime_est: CVdata");
    // Mirrors what CVdata.shape[1] raises in Python for a 1-D array.
    if (CV.ndim() < 2) throw IndexError("tuple index out of range");
    if (CV.ndim() > 2) throw ValueError("deadtime_est: CVdata must be two-dimensional (samples x outputs)");
    const Eigen::Index ny = CV.shape(1);
    // Neither read raises here: a bad flag or slice travels inside its ReadAhead into the search.
    const ident::ReadAhead<int> flags = read_flags(CV_INT, ny);
    const ident::ReadAhead<ident::MatrixXi64> slices = read_slices(CVslice, ny);
    NumpyRandom rng;
    return ident::deadtime_est(to_eigen(MV, "MVdata"), to_eigen(CV, "CVdata"), slices, flags, rng);
}

VELMORAPID_MODULE(deadtime_est, "velmorapid.tools.deadtime_est", m) {
    static const Signature sig{"deadtime_est", {"MVdata", "CVdata", "CV_INT", "CVslice"}, 4};
    def_function(m, sig, doc, [](const Args& a) -> py::object {
        return result(calls::deadtime_est(a[0], a[1], a[2], a[3]));
    });
}
