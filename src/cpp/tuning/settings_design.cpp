#include "tuning/settings_design.hpp"

#include <cmath>
#include <string>

#include "errors.hpp"

namespace velmorapid::tuning {

namespace {

[[noreturn]] void refuse(const std::string& why) { throw ValueError("settings_design: " + why); }

// The rows of three that the rule reads: Apc [a1, a0] -> [a1, a0, 0]; Bpc right-aligned under
// Apc, with the same trailing 0 for a first-order model; rows of three as given.
struct Rows {
    Eigen::Vector3d Ac, Bc;
};

Rows rule_rows(const Eigen::VectorXd& Apc, const Eigen::VectorXd& Bpc) {
    Rows r{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
    const Eigen::Index n = Apc.size();
    r.Ac.head(n) = Apc;
    if (Bpc.size() == 3)
        r.Bc = Bpc;
    else
        r.Bc.segment(n - Bpc.size(), Bpc.size()) = Bpc;
    return r;
}

bool finite(const PidTriple& t) { return std::isfinite(t.K) && std::isfinite(t.Ti) && std::isfinite(t.Td); }

void check(const PidTriple& t) {
    if (!finite(t)) refuse("the model gives settings that are not finite");
    if (t.K == 0) refuse("the model gives the gain K = 0");
    if (!(t.Ti > 0)) refuse("the model gives an integral time Ti that is not positive");
}

}  // namespace

LoopSettings settings_design(const Eigen::VectorXd& Apc, const Eigen::VectorXd& Bpc, double theta, bool integrating,
                             double Tcl) {
    if (Apc.size() != 2 && Apc.size() != 3)
        refuse("Apc must hold 2 or 3 coefficients, not " + std::to_string(Apc.size()));
    if (Bpc.size() < 1 || Bpc.size() > 3)
        refuse("Bpc must hold 1 to 3 coefficients, not " + std::to_string(Bpc.size()));
    if (!Apc.allFinite() || !Bpc.allFinite() || !std::isfinite(theta))
        refuse("Apc, Bpc and Delayc must be finite");
    if (!(std::isfinite(Tcl) && Tcl >= 0)) refuse("Tcl must be a finite time of at least 0");

    const Rows r = rule_rows(Apc, Bpc);
    if (r.Ac[2] != 0) {  // second order: the rule has no integrating form
        if (integrating) refuse("a second-order model has no integrating rule; CV_INT must be 0");
        if (r.Ac[0] == 0 && r.Ac[1] == 0) refuse("the model has no pole");
        if (r.Bc[2] == 0) refuse("the model gain is 0");
    }
    LoopSettings s;
    try {
        s = multiloop_rule(r.Ac, r.Bc, theta, LoopFlag::of(integrating ? 1.0 : 0.0), Tcl, 0);
    } catch (const ValueError& e) {  // the rule's own check of the two degrees
        refuse(e.what());
    }
    check(s.sp);
    check(s.load);
    return s;
}

}  // namespace velmorapid::tuning
