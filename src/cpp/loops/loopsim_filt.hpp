// Closed-loop responses of a PID loop whose controller sees the process value through the
// first-order filter 1/(Tauf s + 1) (Tauf 0: no filter): loopsim's loop with the filter in
// the feedback path, the set-point step response of the one-degree-of-freedom types held
// to a magnitude of 100 (the other tests to 1000).
#pragma once

#include <string_view>

#include "loops/loopsim.hpp"

namespace velmorapid::loops {

inline constexpr double kFiltOneDofSetPointLimit = 100;

// After the checks of the settings; the responses are written to `r` as they are computed
// (see loopsim), so that the routine's failure guard can return those computed before an
// error.
void loopsim_filt(const LoopProcess& process, double K, double Ti, double Td, std::string_view Type,
                  double Ts, const LoopInputs& in, double Tauf, LoopResponses& r);

}  // namespace velmorapid::loops
