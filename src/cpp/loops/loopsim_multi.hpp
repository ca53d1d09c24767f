// Closed-loop responses of a decentralised multi-loop PID system (loop k: controlled variable
// k and manipulated variable k) on the stacked discrete state-space model of multivariable
// identification: for each loop k a unit set-point step and a unit load step at its process
// input, simulated sample by sample with all loops closed (3000 samples), and the robust-
// stability curve of the whole system, the spectral radius of B C (I + G C)^-1 over the grid.
// Responses are 3000 x ny^2, column k*ny + j holding loop j in the experiment that steps loop
// k; discrete rows are lag 0 first, dead times whole samples.
//
// As the routine is defined, and kept so:
//  * the set-point run reads the controller outputs of sample t as zero when it forms the
//    outputs of sample t, so a lag-0 numerator coefficient (a direct term) has no effect there,
//    while the load of sample t acts through it;
//  * only the set-point responses are tested against the limit; an unstable exit returns the
//    four arrays and the message (no curve), a normal end adds the curve;
//  * the curve of an integrating controlled variable uses its model without the integrator;
//  * Ti = 0 passes the checks of the settings (the discretisation then refuses the all-zero
//    controller denominator).
// A response sample that is not finite counts as beyond the limit, like one above it.
#pragma once

#include <complex>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "loops/frequency_matrices.hpp"
#include "loops/loopsim.hpp"
#include "vqcommon/filters.hpp"

namespace velmorapid::loops {

// The responses have kLoopsimSamples samples; a set-point response beyond kMultiLoopLimit in
// magnitude (or not finite) ends the call with kUnstableMessage.
inline constexpr double kMultiLoopLimit = 1000.0;
inline constexpr const char* kMultiLoopFailed = "Simulation failed! May be unstable. Increase Tcl";

// One loop's model as the model routines give it: the denominator (treated as monic) and one
// numerator row per input, lag 0 first, without dead time.
struct LoopArmax {
    Eigen::VectorXd A;
    Eigen::MatrixXd B;
};

// What CV_INT[c] makes of controlled variable c: 0 self-regulating, 1 integrating (the
// denominator times 1 - q^-1), anything else no autoregressive part at all.
enum class CvKind { SelfRegulating, Integrating, Other };

// What the routine obtains from its caller as it runs: the results of the module's model,
// discretisation and frequency-matrix routines (which the host may replace), and the loop
// settings, types and flags, each read at the step that uses it.  Any of them may throw.
class MultiLoopServices {
public:
    virtual ~MultiLoopServices() = default;

    // The block of output k cut from the stacked model (get_sub), as polynomials (ss2armax).
    virtual LoopArmax loop_model(Eigen::Index k) = 0;
    // The frequency responses of loop k (misofrq): its denominator as loop_model gave it and
    // its numerator rows with their dead times (ny x nb), on the grid; Nw x ny.
    virtual Eigen::MatrixXcd misofrq(Eigen::Index k, const Eigen::VectorXd& Apolyk, const Eigen::MatrixXd& Bpolyk) = 0;
    // PID[k, i]: gain, integral and derivative time of loop k for i = 0, 1, 2.
    virtual double setting(Eigen::Index k, int i) = 0;
    // Type[k] with the white space at both ends removed ("" for what is no text).
    virtual std::string type(Eigen::Index k) = 0;
    // SPLLAG, read for the Foxboro types only.
    virtual double spllag() = 0;
    // The zero-order-hold discretisation (c2dm2) of num(s)/den(s) at the sample time.
    virtual vqcommon::DiscreteTF c2dm2(const Eigen::VectorXd& num, const Eigen::VectorXd& den) = 0;
    // CV_INT[c], read inside each experiment.
    virtual CvKind cv_int(Eigen::Index c) = 0;
    // An experiment failed with this error: report it and return to go on with the next
    // experiment, or rethrow an error that the routine must not catch.
    virtual void experiment_failed(std::exception_ptr error) = 0;
    // The frequency-matrix routines, on the grid (fr_square reads the bound argument itself).
    virtual FrMatrix fr_pid(const Eigen::MatrixXd& Scd, const Eigen::MatrixXd& Rcd) = 0;
    virtual FrMatrix fr_multiply(const FrMatrix& X, Eigen::Index rx, Eigen::Index cx, const FrMatrix& Y,
                                 Eigen::Index ry, Eigen::Index cy) = 0;
    virtual FrMatrix fr_identity(Eigen::Index n) = 0;
    virtual FrMatrix fr_inverse(const FrMatrix& X, Eigen::Index n) = 0;
    virtual FrMatrix fr_square(Eigen::Index nu, Eigen::Index ny) = 0;
    virtual FrMatrix fr_eig(const FrMatrix& X, Eigen::Index n) = 0;
};

// The sizes and the arguments read before the model is split.
struct MultiLoopInputs {
    Eigen::Index ny = 0, nu = 0;   // rows and columns of D (nu before any cut)
    Eigen::Index Nw = 0;           // points of the frequency grid
    Eigen::MatrixXd Delayc;        // dead times in time units (0-D: 1 x 1, 1-D: one column)
    int Delayc_ndim = 2;
    double Ts_reciprocal = 1.0;    // 1 / Ts, as the host divides
    std::vector<std::int64_t> ORDS;  // block orders
    bool ORDS_integral = true;     // false: they are floats, and only their count is read
};

struct MultiLoopResult {
    enum class Exit {
        Settings,  // a PID setting failed its check: Message only
        Unstable,  // a set-point response left the limit: the four arrays and Message
        Normal,    // the four arrays, Robust and Message
    };
    Exit exit = Exit::Normal;
    Eigen::MatrixXd Y_sp, U_sp, Y_load, U_load;  // kLoopsimSamples x ny^2
    Eigen::VectorXd Robust;                      // one value per frequency
    std::string Message = "OK";
};

MultiLoopResult loopsim_multi(const MultiLoopInputs& in, MultiLoopServices& services);

}  // namespace velmorapid::loops
