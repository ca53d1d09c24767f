// velmorapid.call_recorder: writing a call record (pickle file and level-5 MAT file in
// <cwd>/export/debug) and reading a pickle record back.  The host facilities are the public
// module's own names Path, savemat and pickle, looked up at each call; the record files are
// opened by the core (no link followed) and handed to them as open files.
#include <pybind11/pybind11.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "errors.hpp"
#include "module.hpp"
#include "pyargs.hpp"
#include "record/plain_data.hpp"
#include "record/record_file.hpp"

namespace py = pybind11;
using namespace velmorapid;
using namespace velmorapid::bind;

namespace {

const char* const record_doc =
    "Write the call record f_detail to <cwd>/export/debug: the whole record as\n"
    "p_<filename>.pkl (pickle) and its \"parameters\" dictionary as m_<filename>.mat\n"
    "(MAT file, level 5).  subpath is accepted for the callers' sake and not used.";

const char* const load_doc =
    "Load the call record pickled in the file filename, print its module, version,\n"
    "file_name, line_number, function_name and parameters, and return it.  Only plain\n"
    "data loads: dicts, lists, tuples, text, numbers, truth values, None and NumPy arrays,\n"
    "scalars and data types.";

const Signature load_sig{"load_pickle_function", {"filename"}, 1};
// Only f_detail is required, which is why write_record fills in the other two itself.
const Signature record_sig{"record_function", {"f_detail", "subpath", "filename"}, 1};

// Opens <folder>/<name> beneath the record folder and wraps it as a host binary file.
py::object open_record(const py::object& folder, const py::object& name) {
    py::module_ os = py::module_::import("os");
    int fd = -1;
    try {
        // os.fsencode accepts both the Path folder and the str name and yields the bytes the
        // operating system uses for them.
        fd = record::open_record_file(py::bytes(os.attr("fsencode")(folder)),
                                      py::bytes(os.attr("fsencode")(name)));
    } catch (const std::system_error& e) {
        py::object path = os.attr("fspath")(folder / name);
        // errno is set after the path has been built, since those Python calls may change it and
        // PyErr_SetFromErrnoWithFilenameObject reads it. The code also picks the OSError subclass:
        // EACCES, for one, arrives as PermissionError.
        errno = e.code().value();
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
        throw py::error_already_set();
    }
    try {
        // On success the file object owns fd and closes it with itself. If io.open raises, nobody
        // else holds the descriptor, so the handler closes it before passing the error on.
        return py::module_::import("io").attr("open")(fd, "wb");
    } catch (...) {
        ::close(fd);
        throw;
    }
}

// Runs body(file) and closes the file, also when body fails (the body's error wins then).
template <class F>
void with_file(const py::object& file, F body) {
    try {
        body(file);
    } catch (...) {
        // An error from this close is swallowed, so that the rethrow below still carries the one
        // from body.
        try {
            file.attr("close")();
        } catch (...) {
        }
        throw;
    }
    // Outside the try block, so close runs once on this path and its own failure, such as a last
    // flush to a full disk, reaches the caller.
    file.attr("close")();
}

// Raises pickle.UnpicklingError with a text such as "global 'builtins.bytes' is forbidden for
// anything but empty bytes"; unless is appended as it stands, so it brings its own leading space.
[[noreturn]] void refuse_global(const std::string& module, const std::string& name, const std::string& unless = "") {
    py::object error = py::module_::import("pickle").attr("UnpicklingError");
    PyErr_SetString(error.ptr(), ("global '" + module + "." + name + "' is forbidden" + unless).c_str());
    throw py::error_already_set();
}

// The raw bytes of protocols up to 2: _codecs.encode(text, "latin1") and bytes(), nothing else.
py::object latin1_bytes(const py::args& args) {
    // The count is tested first, because the later conditions index args. Both arguments must be
    // exactly str: a subclass could bring its own encode, which the call below would run.
    if (args.size() != 2 || !PyUnicode_CheckExact(args[0].ptr()) || !PyUnicode_CheckExact(args[1].ptr()) ||
        PyUnicode_CompareWithASCIIString(args[1].ptr(), "latin1") != 0)
        refuse_global("_codecs", "encode", " for anything but text in latin1");
    // Each character up to U+00FF becomes one byte; a higher one raises UnicodeEncodeError.
    return args[0].attr("encode")("latin1");
}

py::object empty_bytes(const py::args& args) {
    if (args.size() != 0) refuse_global("builtins", "bytes", " for anything but empty bytes");
    return py::bytes("");
}

// find_class of the reader's unpickler: the allow-list's objects, nothing imported on demand.
py::object find_plain_class(py::handle /*self*/, const std::string& module, const std::string& name) {
    // Each accepted case returns from inside the switch. Whatever breaks out of it, a refused name
    // or a scalar type that fails its check, ends in refuse_global.
    switch (record::plain_data_global(module, name)) {
        case record::PlainGlobal::complex_type:
            return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyComplex_Type));
        case record::PlainGlobal::empty_bytes:
            // The unpickler receives this wrapper in place of the real bytes type, so the pickled
            // arguments go through empty_bytes; latin1_bytes stands in for _codecs.encode in the
            // same way.
            return py::cpp_function(&empty_bytes, py::name("bytes"));
        case record::PlainGlobal::latin1_bytes:
            return py::cpp_function(&latin1_bytes, py::name("encode"));
        case record::PlainGlobal::ndarray_type:
            return py::module_::import("numpy").attr("ndarray");
        case record::PlainGlobal::dtype_type:
            return py::module_::import("numpy").attr("dtype");
        case record::PlainGlobal::reconstruct:
            return py::module_::import("numpy.core.multiarray").attr("_reconstruct");
        case record::PlainGlobal::scalar:
            return py::module_::import("numpy.core.multiarray").attr("scalar");
        case record::PlainGlobal::frombuffer:
            return py::module_::import("numpy.core.numeric").attr("_frombuffer");
        case record::PlainGlobal::scalar_type: {
            py::module_ np = py::module_::import("numpy");
            // A name that NumPy lacks gives None, which fails the type check instead of raising
            // AttributeError. The subclass test then admits scalar types such as float64; ndarray
            // is a type as well but does not derive from generic.
            py::object type = py::getattr(np, name.c_str(), py::none());
            if (PyType_Check(type.ptr()) &&
                PyObject_IsSubclass(type.ptr(), np.attr("generic").ptr()) == 1)
                return type;
            break;
        }
        case record::PlainGlobal::refused:
            break;
    }
    refuse_global(module, name);
}

// pickle.Unpickler with find_class restricted to plain data.
py::object make_plain_unpickler() {
    py::object base = py::module_::import("pickle").attr("Unpickler");
    py::dict ns;
    ns["__module__"] = "velmorapid.call_recorder";
    // Empty slots keep the subclass from adding an instance __dict__.
    ns["__slots__"] = py::tuple();
    ns["__doc__"] = "Unpickler that rebuilds plain data only.";
    // Calling type(name, bases, namespace) creates the class at run time, as a Python class
    // statement would.
    py::object cls = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type))(
        "PlainDataUnpickler", py::make_tuple(base), ns);
    // Set after the class exists because is_method needs it. With is_method the function binds
    // like a Python method, so the unpickler arrives as the first argument of find_plain_class,
    // ahead of module and name.
    cls.attr("find_class") =
        py::cpp_function(&find_plain_class, py::name("find_class"), py::is_method(cls));
    return cls;
}

py::object load_record(const py::object& filename, const py::object& unpickler) {
    py::object file = py::module_::import("io").attr("open")(filename, "rb");
    py::object record;
    // The file is closed before anything is printed, and a failed load leaves through with_file
    // without reaching the print loop.
    with_file(file, [&](const py::object& f) { record = unpickler(f).attr("load")(); });
    static const char* const fields[][2] = {
        {"module: ", "module"},           {"version: ", "version"},
        {"file_name: ", "file_name"},     {"line_number: ", "line_number"},
        {"function_name: ", "function_name"}, {"parameters: ", "parameters"},
    };
    py::object print = py::module_::import("builtins").attr("print");
    for (const auto& [prefix, key] : fields) {
        // The loaded object has to offer get, so a pickled list fails here with AttributeError.
        // Records made by record_call have no line_number and print "line_number: Unknown".
        py::object value = record.attr("get")(key, "Unknown");
        print(py::str(prefix) + py::str(value));
    }
    return record;
}

py::object write_record(const Args& a) {
    const py::object f_detail = a[0];
    const py::object subpath = a.given(1) ? a[1] : py::str("exportfiles");
    const py::object filename = a.given(2) ? a[2] : py::str("unknown");
    // All three types are checked before the folder is made, so a refused argument leaves nothing
    // on disk.
    require_exact_type(f_detail, &PyDict_Type, record_sig, 0);
    require_exact_type(subpath, &PyUnicode_Type, record_sig, 1);
    require_exact_type(filename, &PyUnicode_Type, record_sig, 2);

    py::module_ self = py::module_::import("velmorapid.call_recorder");
    py::object full_path = self.attr("Path").attr("cwd")() / py::str("export") / py::str("debug");
    // exist_ok lets later calls reuse the folder; parents also creates export when it is absent.
    full_path.attr("mkdir")(py::arg("parents") = true, py::arg("exist_ok") = true);

    // A filename of "bitseq" gives p_bitseq.pkl here and m_bitseq.mat below.
    py::object pkl = open_record(full_path, py::str("p_") + filename + py::str(".pkl"));
    py::object dump = self.attr("pickle").attr("dump");
    with_file(pkl, [&](const py::object& f) { dump(f_detail, f); });

    // Read only after the pickle is written and closed: a record without "parameters" raises
    // KeyError with its .pkl file complete and no .mat file opened.
    py::object parameters = f_detail[py::str("parameters")];
    py::object mat = open_record(full_path, py::str("m_") + filename + py::str(".mat"));
    py::object savemat = self.attr("savemat");
    with_file(mat, [&](const py::object& f) { savemat(f, parameters, py::arg("format") = "5"); });
    return py::none();
}

}  // namespace

VELMORAPID_MODULE(call_recorder, "velmorapid.call_recorder", m) {
    // Built once, when the module is imported. The lambda below keeps its own reference, so
    // rebinding the module's PlainDataUnpickler attribute does not change the class that
    // load_pickle_function uses.
    py::object unpickler = make_plain_unpickler();
    m.attr("PlainDataUnpickler") = unpickler;

    def_function(m, load_sig, load_doc, [unpickler](const Args& a) -> py::object {
        require_exact_type(a[0], &PyUnicode_Type, load_sig, 0);
        return load_record(a[0], unpickler);
    });

    def_function(m, record_sig, record_doc, write_record);
}
