// The filtered-PV loop is loopsim's loop with a PV filter: one implementation, so that a
// Tauf of 0 is the plain loop by construction.
#include "loops/loopsim_filt.hpp"

namespace velmorapid::loops {

void loopsim_filt(const LoopProcess& process, double K, double Ti, double Td, std::string_view Type,
                  double Ts, const LoopInputs& in, double Tauf, LoopResponses& r) {
    loopsim(process, K, Ti, Td, Type, Ts, in, PvFilter{Tauf, kFiltOneDofSetPointLimit}, r);
}

}  // namespace velmorapid::loops
