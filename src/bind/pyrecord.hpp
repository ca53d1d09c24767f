// Call records of the routines that record their calls when a caller asks (export_file):
// the record dictionary `function_details` and the call into the call recorder, which is
// imported at that moment, not when the recording module is loaded.
#pragma once

#include <cstddef>

#include <pybind11/pybind11.h>

#include "pyargs.hpp"

namespace velmorapid::bind {

// Builds {"module": the last component of `public_module`, "version": that module's
// __version__, "file_name": its __file__, "function_name": sig.name(), "parameters": the
// first `recorded` parameters of `sig` mapped to the very objects in `a`} and calls
// `from velmorapid.call_recorder import record_function` /
// record_function(record, subpath="matfiles", filename=sig.name()).  Errors of the
// import or of the recorder reach the caller unchanged.
void record_call(const char* public_module, const Signature& sig, const Args& a, std::size_t recorded);

}  // namespace velmorapid::bind
