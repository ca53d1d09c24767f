// Fixed allow-list of the globals in a call-record pickle.  NumPy's internals are accepted
// under both the numpy.core names of NumPy 1 and the numpy._core names of NumPy 2.
#include "record/plain_data.hpp"

#include <array>

namespace velmorapid::record {

namespace {

// The names NumPy's scalar types pickle under (their __qualname__), NumPy 1 and 2.
constexpr std::array<std::string_view, 27> numpy_scalar_types{
    "bool_",   "bool",       "int8",        "int16",       "int32",      "int64",
    "longlong", "uint8",     "uint16",      "uint32",      "uint64",     "ulonglong",
    "float16", "float32",    "float64",     "float128",    "longdouble", "complex64",
    "complex128", "complex256", "clongdouble", "str_",     "bytes_",     "void",
    "object_", "datetime64", "timedelta64",
};

}  // namespace

PlainGlobal plain_data_global(std::string_view module, std::string_view name) {
    if (module == "builtins" || module == "__builtin__") {
        if (name == "complex") return PlainGlobal::complex_type;
        if (name == "bytes") return PlainGlobal::empty_bytes;
        return PlainGlobal::refused;
    }
    if (module == "_codecs") return name == "encode" ? PlainGlobal::latin1_bytes : PlainGlobal::refused;
    if (module == "numpy") {
        if (name == "ndarray") return PlainGlobal::ndarray_type;
        if (name == "dtype") return PlainGlobal::dtype_type;
        for (auto type : numpy_scalar_types)
            if (name == type) return PlainGlobal::scalar_type;
        return PlainGlobal::refused;
    }
    for (std::string_view core : {"numpy.core.", "numpy._core."}) {
        if (!module.starts_with(core)) continue;
        const std::string_view sub = module.substr(core.size());
        if (sub == "multiarray" && name == "_reconstruct") return PlainGlobal::reconstruct;
        if (sub == "multiarray" && name == "scalar") return PlainGlobal::scalar;
        if (sub == "numeric" && name == "_frombuffer") return PlainGlobal::frombuffer;
    }
    return PlainGlobal::refused;
}

}  // namespace velmorapid::record
