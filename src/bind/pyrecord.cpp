// Call records through velmorapid.call_recorder.record_function.
#include "pyrecord.hpp"

#include <string>

namespace velmorapid::bind {

namespace {

// `from module import name`, with the host's ImportError for a missing name.
py::object import_from(const char* module, const char* name) {
    py::module_ m = py::module_::import(module);
    // The check comes first because m.attr(name) on a missing name would raise AttributeError,
    // where the import statement raises ImportError.
    if (!py::hasattr(m, name)) {
        std::string where = py::hasattr(m, "__file__") ? std::string(py::str(m.attr("__file__"))) : "unknown location";
        throw py::import_error("cannot import name '" + std::string(name) + "' from '" + module + "' (" + where + ")");
    }
    return m.attr(name);
}

}  // namespace

void record_call(const char* public_module, const Signature& sig, const Args& a, std::size_t recorded) {
    py::module_ mod = py::module_::import(public_module);
    const std::string full = public_module;
    const std::size_t dot = full.rfind('.');

    py::dict parameters;
    // recorded must not exceed the number of parameters in sig. Keys go in by position, so the
    // dictionary keeps the signature's order.
    for (std::size_t i = 0; i < recorded; ++i) parameters[py::str(sig.params()[i])] = a[i];

    py::dict details;
    // "velmorapid.excite_design" gives "excite_design"; a name without a dot is kept whole.
    details["module"] = py::str(dot == std::string::npos ? full : full.substr(dot + 1));
    details["version"] = mod.attr("__version__");
    details["file_name"] = mod.attr("__file__");
    details["function_name"] = py::str(sig.name());
    details["parameters"] = parameters;

    // Looked up only once the record is complete, so a module without __version__ or __file__
    // raises AttributeError before the recorder is imported.
    py::object record_function = import_from("velmorapid.call_recorder", "record_function");
    using namespace pybind11::literals;
    record_function(details, "subpath"_a = "matfiles", "filename"_a = sig.name());
}

}  // namespace velmorapid::bind
