// The globals a call-record pickle may name: those that rebuild complex numbers and NumPy
// arrays, scalars and data types.  Dictionaries, lists, tuples, text, integers, floats,
// truth values and None need no global at all.  Everything else is refused by the reader.
// Protocols up to 2 name the builtins "__builtin__" and spell raw bytes (the data of arrays
// and scalars) as _codecs.encode(text, "latin1"), or bytes() when empty: those two are
// admitted only as rebuilders that take exactly these arguments.
#pragma once

#include <string_view>

namespace velmorapid::record {

enum class PlainGlobal {
    refused,
    complex_type,  // builtins.complex
    empty_bytes,   // builtins.bytes, called without arguments only
    latin1_bytes,  // _codecs.encode, for (text, "latin1") only
    ndarray_type,  // numpy.ndarray (the exact class, no subclass)
    dtype_type,    // numpy.dtype
    reconstruct,   // numpy.core.multiarray._reconstruct (arrays, protocols up to 4)
    scalar,        // numpy.core.multiarray.scalar (NumPy scalars)
    frombuffer,    // numpy.core.numeric._frombuffer (arrays, protocol 5)
    scalar_type,   // numpy.<name>: a NumPy scalar type such as numpy.float64
};

PlainGlobal plain_data_global(std::string_view module, std::string_view name);

}  // namespace velmorapid::record
