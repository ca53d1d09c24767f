// velmorapid.tools.uncert_grade
#include <pybind11/pybind11.h>

#include "ident/uncert_grade.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "pyarrays.hpp"
#include "reduction_args.hpp"
#include "segment_args.hpp"
#include "vqcommon/vqcommon_args.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

const char* const doc = R"(
    Upper error bounds of a high-order ARX model's frequency response, and the grade of each input.

    Parameters:
        Aphk, Bphk: the model (A row, one B row per input; dead time not included)
        Ghk: its frequency response on w, len(w) x nu
        U, Yk: pretreated inputs (N x nu) and output (N values)
        w: frequency grid in rad/sample
        Nbnd: number of data the bound assumes
        Delayk: dead time of each input in samples
        SliceSamp: 1-based numbers of the selected samples
        CV_INTk: 1 for an integrating controlled variable

    Returns:
        Gradek: one grade per input, "A" (best) to "D", or "?"
        nonDk: 0.0 where the grade is "D", 1.0 elsewhere
        BNDk: upper error bound of the response magnitude, len(w) x nu
    )";

}  // namespace

VELMORAPID_MODULE(uncert_grade, "velmorapid.tools.uncert_grade", m) {
    static const Signature sig{
        "uncert_grade", {"Aphk", "Bphk", "Ghk", "U", "Yk", "w", "Nbnd", "Delayk", "SliceSamp", "CV_INTk"}, 10};
    def_function(m, sig, doc, [](const Args& a) -> py::object {
        const char* fn = "uncert_grade";
        // The arguments are read in an order that differs from the signature (U, w and Delayk come
        // before Bphk). When several are bad, the first one read here decides which error the
        // caller sees, so moving a line changes that.
        const Eigen::VectorXd Aphk = vqargs::coef_row(a[0], fn, "Aphk");
        const Eigen::MatrixXd U = reduction::real_matrix(a[3], fn, "U", "samples x inputs");
        const Eigen::VectorXd w = vqargs::grid(a[5], fn);
        const std::vector<Eigen::Index> d = vqargs::whole_numbers(a[7], fn, "Delayk");
        const Eigen::MatrixXd Bphk = vqargs::coef_rows(a[1], fn, "Bphk");
        const Eigen::VectorXd Yk = vqargs::single_signal(a[4], fn, "Yk");
        // Accepts a 1-D array of integer or boolean type. The numbers stay 1-based here; nothing
        // is subtracted before they are passed on.
        const VectorXi64 SliceSamp = segments::sample_numbers(a[8], fn, "SliceSamp");
        const double Nbnd = host_float(a[6]);
        // Only equality with 1 selects the integrating case. Another value is not refused here,
        // unlike in treat_miso.
        const bool integrating = host_equals(a[9], 1);
        const Eigen::MatrixXcd Ghk = reduction::complex_matrix(a[2], fn, "Ghk", "frequencies x inputs");
        // The delays were read as Eigen::Index and are copied into a vector of long to match the
        // parameter; the order, one per input, is kept.
        const ident::UncertGrade r = ident::uncert_grade(Aphk, Bphk, Ghk, U, Yk, w, Nbnd,
                                                         std::vector<long>(d.begin(), d.end()), SliceSamp, integrating);
        py::list grades;
        // Each grade is a single char and becomes its own one-letter string, so the grades A, D
        // and ? give the list ['A', 'D', '?'], which is then made into an array.
        for (char g : r.Gradek) grades.append(py::str(std::string(1, g)));
        return py::make_tuple(np_array(grades), to_numpy_1d(r.nonDk), to_numpy(r.BNDk));
    });
}
