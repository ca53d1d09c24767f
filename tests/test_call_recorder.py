"""Call records: the two files written into export/debug, the printed read-back, and the
reader's refusal of anything but plain data."""
import collections
import io
import os
import pickle
from pathlib import Path

import numpy as np
import pytest
import scipy.io
from scipy.io.matlab import matfile_version

import velmorapid
from velmorapid import call_recorder
from velmorapid.call_recorder import load_pickle_function, record_function


@pytest.fixture
def folder(tmp_cwd):
    """The record folder of a fresh working directory (not yet created)."""
    return tmp_cwd / "export" / "debug"


def loop_record(name="loopsim", **parameters):
    """A record as the recording routines assemble it."""
    return {
        "module": "velmorapid." + name,
        "version": velmorapid.__version__,
        "file_name": "/somewhere/velmorapid/" + name + ".py",
        "function_name": name,
        "parameters": parameters or {"Apc": np.array([[2.0, 3.0, 1.0]]), "Type": "Int A", "Tcl": 20},
    }


def load(path):
    with open(path, "rb") as f:
        return pickle.load(f)


# --- writer ------------------------------------------------------------------------------


def test_writes_pickle_of_whole_record_and_level5_mat_of_parameters(folder):
    rec = loop_record(OP=np.arange(6.0).reshape(3, 2), delay=2.5, Type="Fox Int", ords=[1, 2])
    assert record_function(rec) is None
    assert sorted(os.listdir(folder)) == ["m_unknown.mat", "p_unknown.pkl"]

    back = load(folder / "p_unknown.pkl")
    assert list(back) == ["module", "version", "file_name", "function_name", "parameters"]
    assert back["version"] == "0.1.0"
    np.testing.assert_array_equal(back["parameters"]["OP"], rec["parameters"]["OP"])

    assert matfile_version(str(folder / "m_unknown.mat"))[0] == 1  # level 5
    names = [v[0] for v in scipy.io.whosmat(str(folder / "m_unknown.mat"))]
    assert names == ["OP", "delay", "Type", "ords"]
    mat = scipy.io.loadmat(str(folder / "m_unknown.mat"))
    np.testing.assert_array_equal(mat["OP"], rec["parameters"]["OP"])
    assert mat["delay"][0, 0] == 2.5 and mat["Type"][0] == "Fox Int"
    np.testing.assert_array_equal(mat["ords"], [[1, 2]])


def test_record_is_left_as_the_caller_gave_it(folder):
    rec = loop_record()
    before = pickle.dumps(rec)
    record_function(rec, "matfiles", "loopsim")
    assert pickle.dumps(rec) == before


@pytest.mark.parametrize("subpath", ["matfiles", "exportfiles", "elsewhere/deeper", ""])
def test_subpath_does_not_move_the_record_folder(folder, subpath):
    record_function(loop_record(), subpath, filename="loopmodel")
    record_function(loop_record(), subpath=subpath)
    assert sorted(os.listdir(folder)) == ["m_loopmodel.mat", "m_unknown.mat", "p_loopmodel.pkl", "p_unknown.pkl"]
    assert sorted(os.listdir(folder.parent.parent)) == ["export"]


def test_same_name_replaces_both_files_and_other_names_stay(folder):
    record_function(loop_record(Tcl=1.0), filename="loopsim")
    record_function(loop_record(K=5.0), filename="loopmodel")
    record_function(loop_record(Tcl=2.0, Td=0.5), filename="loopsim")
    assert load(folder / "p_loopsim.pkl")["parameters"] == {"Tcl": 2.0, "Td": 0.5}
    assert [v[0] for v in scipy.io.whosmat(str(folder / "m_loopsim.mat"))] == ["Tcl", "Td"]
    assert load(folder / "p_loopmodel.pkl")["parameters"] == {"K": 5.0}
    assert (folder / "m_loopmodel.mat").exists()


def test_folder_follows_the_working_directory_and_may_exist(folder, tmp_path, monkeypatch):
    folder.mkdir(parents=True)
    (folder / "keep.txt").write_text("x")
    record_function(loop_record())
    other = tmp_path / "other"
    other.mkdir()
    monkeypatch.chdir(other)
    record_function(loop_record(), filename="moved")
    assert sorted(os.listdir(other / "export" / "debug")) == ["m_moved.mat", "p_moved.pkl"]
    assert sorted(os.listdir(folder)) == ["keep.txt", "m_unknown.mat", "p_unknown.pkl"]


def test_empty_filename_gives_prefix_and_extension_alone(folder):
    record_function(loop_record(), "matfiles", "")
    assert sorted(os.listdir(folder)) == ["m_.mat", "p_.pkl"]


def test_filename_with_separator_reaches_an_existing_subfolder_only(folder):
    with pytest.raises(FileNotFoundError):
        record_function(loop_record(), filename="run/loopsim")
    assert os.listdir(folder) == []
    (folder / "p_run").mkdir()
    (folder / "m_run").mkdir()
    record_function(loop_record(), filename="run/loopsim")
    assert os.listdir(folder / "p_run") == ["loopsim.pkl"]
    assert os.listdir(folder / "m_run") == ["loopsim.mat"]


def test_missing_parameters_keeps_complete_pickle_and_leaves_mat_alone(folder):
    record_function(loop_record(), filename="loopsim")
    mat_before = (folder / "m_loopsim.mat").read_bytes()
    rec = {"module": "velmorapid.loopsim", "function_name": "loopsim"}
    with pytest.raises(KeyError, match="parameters"):
        record_function(rec, filename="loopsim")
    assert load(folder / "p_loopsim.pkl") == rec
    assert (folder / "m_loopsim.mat").read_bytes() == mat_before
    with pytest.raises(KeyError):
        record_function({}, filename="fresh")
    assert sorted(os.listdir(folder)) == ["m_loopsim.mat", "p_fresh.pkl", "p_loopsim.pkl"]


def test_serialiser_error_leaves_incomplete_pickle_and_no_mat(folder):
    rec = loop_record(fn=lambda x: x)
    with pytest.raises((pickle.PicklingError, AttributeError)):
        record_function(rec)
    assert (folder / "p_unknown.pkl").exists()
    assert not (folder / "m_unknown.mat").exists()


@pytest.mark.parametrize("parameters", [[1, 2], {"bad": object()}])
def test_mat_writer_error_reaches_caller_after_complete_pickle(folder, parameters):
    rec = dict(loop_record(), parameters=parameters)
    with pytest.raises(Exception) as err:
        record_function(rec)
    assert not isinstance(err.value, OSError)
    assert load(folder / "p_unknown.pkl")["module"] == "velmorapid.loopsim"


def test_mat_step_gets_the_parameters_and_format_5_after_the_pickle_is_closed(folder, monkeypatch):
    calls = []

    def spy(file, mdict, **options):
        calls.append((mdict, options, load(folder / "p_unknown.pkl")))
        return scipy.io.savemat(file, mdict, **options)

    monkeypatch.setattr(call_recorder, "savemat", spy)
    rec = loop_record()
    record_function(rec)
    [(mdict, options, pickled)] = calls
    assert mdict is rec["parameters"] and options == {"format": "5"}
    assert pickled["function_name"] == "loopsim"


def test_record_folder_that_cannot_be_made_is_an_os_error(folder):
    (folder.parent.parent / "export").write_text("not a folder")
    with pytest.raises((FileExistsError, NotADirectoryError)):
        record_function(loop_record())
    gone = folder.parent.parent / "gone"
    gone.mkdir()
    os.chdir(gone)
    gone.rmdir()
    with pytest.raises(FileNotFoundError):
        record_function(loop_record())


def test_a_link_planted_at_the_record_place_is_not_followed(folder, tmp_path):
    folder.mkdir(parents=True)
    target = tmp_path / "precious.txt"
    target.write_text("keep me")
    (folder / "p_unknown.pkl").symlink_to(target)
    with pytest.raises(OSError):
        record_function(loop_record())
    assert target.read_text() == "keep me"
    assert not (folder / "m_unknown.mat").exists()

    os.symlink(tmp_path, folder / "p_run")  # a linked sub-folder is refused as well
    with pytest.raises(OSError):
        record_function(loop_record(), filename="run/x")
    assert not (tmp_path / "x.pkl").exists()


def test_names_that_climb_out_of_the_record_folder_are_refused(folder, tmp_path):
    (folder / "p_run").mkdir(parents=True)
    (folder / "m_run").mkdir()
    with pytest.raises(ValueError, match="outside the record folder"):
        record_function(loop_record(), filename="run/../../escaped")
    record_function(loop_record(), filename="run/../inside")  # p_run/.. is the folder itself
    assert {"inside.pkl", "inside.mat"} <= set(os.listdir(folder))
    assert not any(p.name.startswith("escaped") for p in tmp_path.rglob("*"))
    with pytest.raises(ValueError, match="null"):
        record_function(loop_record(), filename="a\0b")


class Text(str):
    pass


@pytest.mark.parametrize("args, kwargs, text", [
    (([],), {}, "argument 'f_detail' must be dict, not list"),
    ((None,), {}, "argument 'f_detail' must be dict, not None"),
    ((collections.OrderedDict(parameters={}),), {}, "argument 'f_detail' must be dict, not collections.OrderedDict"),
    (({"parameters": {}}, None), {}, "argument 'subpath' must be str, not None"),
    (({"parameters": {}}, b"matfiles"), {}, "argument 'subpath' must be str, not bytes"),
    (({"parameters": {}},), {"filename": Text("x")}, "argument 'filename' must be str, not Text"),
    (({"parameters": {}}, "matfiles", Path("x")), {}, "argument 'filename' must be str, not PosixPath"),
    (([], None, 3), {}, "argument 'f_detail'"),  # the first failing test is the one raised
    (({"parameters": {}}, None, 3), {}, "argument 'subpath'"),
    ((), {}, "missing 1 required positional argument: 'f_detail'"),
    (({}, "a", "b", "c"), {}, "takes from 1 to 3 positional arguments but 4 were given"),
    (({},), {"sub_path": "a"}, "got an unexpected keyword argument 'sub_path'"),
    (({}, "a"), {"subpath": "a"}, "got multiple values for argument 'subpath'"),
])
def test_record_function_argument_errors_touch_nothing(folder, args, kwargs, text):
    with pytest.raises(TypeError) as err:
        record_function(*args, **kwargs)
    assert str(err.value).startswith("record_function() " + text)
    assert not folder.parent.exists()


# --- reader ------------------------------------------------------------------------------


def test_reads_back_and_prints_six_lines(folder, capsys):
    rec = loop_record("loopmodel", OP=np.array([[1.0], [2.0]]), slice=[[-1, -1]], integral=[0])
    record_function(rec, subpath="matfiles", filename="loopmodel")
    path = str(folder / "p_loopmodel.pkl")
    capsys.readouterr()
    for _ in range(2):  # the same file reads alike every time
        back = load_pickle_function(path)
        assert capsys.readouterr().out == "\n".join([
            "module: velmorapid.loopmodel",
            "version: 0.1.0",
            "file_name: /somewhere/velmorapid/loopmodel.py",
            "line_number: Unknown",
            "function_name: loopmodel",
            "parameters: " + str(rec["parameters"]),
        ]) + "\n"
        assert type(back) is dict and list(back) == list(rec)
        np.testing.assert_array_equal(back["parameters"]["OP"], rec["parameters"]["OP"])


def test_record_without_the_keys_prints_unknown_and_keeps_extras(tmp_cwd, capsys):
    rec = {"line_number": 12, "extra": (1, 2), "Module": "not this"}
    Path("p_plain.pkl").write_bytes(pickle.dumps(rec))
    back = load_pickle_function(filename="p_plain.pkl")
    assert back == rec
    assert capsys.readouterr().out == (
        "module: Unknown\nversion: Unknown\nfile_name: Unknown\nline_number: 12\n"
        "function_name: Unknown\nparameters: Unknown\n")


PLAIN = {
    "arrays": [np.arange(6.0).reshape(2, 3), np.asfortranarray(np.ones((2, 2))), np.array(3 + 4j),
               np.array([True, False]), np.array(["a", "bc"]), np.array([1, None, "x"], dtype=object),
               np.zeros((0, 3), dtype=np.int32), np.zeros(2, dtype=[("a", "f8"), ("b", "i2")]),
               np.array(["2020-01-01"], dtype="M8[ns]")],
    "scalars": (np.float64(1.5), np.int32(-7), np.bool_(True), np.complex128(1 - 2j), np.str_("s"),
                np.float32(np.nan), np.uint8(255), np.longdouble(1) / 3),
    "dtypes": [np.dtype("f8"), np.dtype(">i4"), np.dtype([("x", "f4", (2,))]), np.dtype("m8[s]"), np.float64],
    "numbers": [1 + 2j, complex("nan+infj"), 2**100, -0.0, float("inf"), True, None],
    "nested": {"a": [(1, {"b": [np.arange(2)]})], 3: "three", (1, 2): ((),)},
}


def same(a, b):
    if isinstance(a, np.ndarray):
        return type(b) is np.ndarray and a.dtype == b.dtype and a.shape == b.shape and \
            a.flags.f_contiguous == b.flags.f_contiguous and \
            np.array_equal(a, b, equal_nan=a.dtype.kind in "fc")
    if isinstance(a, dict):
        return type(b) is dict and list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, (list, tuple)):
        return type(a) is type(b) and len(a) == len(b) and all(map(same, a, b))
    if isinstance(a, (float, complex, np.inexact)) and a != a:
        return type(a) is type(b) and b != b
    return type(a) is type(b) and a == b


@pytest.mark.parametrize("protocol", [None, 0, 1, 2, 3, 5])
def test_plain_data_of_every_kind_loads(tmp_cwd, capsys, protocol):
    """Protocols up to 2 spell complex numbers as __builtin__.complex and rebuild the raw
    bytes of arrays and scalars through _codecs.encode(text, "latin1") or bytes()."""
    rec = {"module": "m", "parameters": PLAIN}
    with open("p_all.pkl", "wb") as f:
        pickle.dump(rec, f, protocol=protocol)
    assert same(rec, load_pickle_function("p_all.pkl"))
    assert capsys.readouterr().out.endswith("\nparameters: " + str(PLAIN) + "\n")


def test_record_written_by_record_function_loads_with_its_kinds(folder, capsys):
    params = {"A": np.eye(2), "k": np.int64(3), "w": 1j, "T": "Int A", "L": [1.0, 2.5], "D": {"x": 1}}
    record_function(loop_record(**params), filename="kinds")
    back = load_pickle_function(str(folder / "p_kinds.pkl"))
    assert same(loop_record(**params), back)


class RunsCommand:
    def __init__(self, path):
        self.path = path

    def __reduce__(self):
        return os.system, ("touch " + self.path,)


def hostile_streams(marker):
    return {
        "os.system": pickle.dumps({"module": "m", "x": RunsCommand(marker)}),
        "os.system, protocol 0": b"cos\nsystem\n(S'touch " + marker.encode() + b"'\ntR.",
        "collections.OrderedDict": pickle.dumps({"parameters": collections.OrderedDict(a=1)}),
        "numpy.ma.core._mareconstruct": pickle.dumps({"parameters": np.ma.masked_array([1.0])}),
        "builtins.eval": b"cbuiltins\neval\n(S'print(1)'\ntR.",
        "numpy.load": b"cnumpy\nload\n(S'x.npy'\ntR.",
        "builtins.getattr": b"cbuiltins\ngetattr\n(cbuiltins\ncomplex\nS'real'\ntR.",
        "__builtin__.eval": b"c__builtin__\neval\n(S'print(1)'\ntR.",
        "copyreg._reconstructor": pickle.dumps(Text("x"), protocol=0),
        # the two rebuilders of protocols up to 2 do their one job and nothing else
        "_codecs.encode, other codec": b"c_codecs\nencode\n(Vx\nVrot13\ntR.",
        "_codecs.encode, not text": b"c_codecs\nencode\n(I5\nVlatin1\ntR.",
        "bytes with a size": b"c__builtin__\nbytes\n(I1000000000000\ntR.",
    }


@pytest.mark.parametrize("name", list(hostile_streams("m")))
def test_hostile_streams_are_refused_before_anything_runs(tmp_cwd, capsys, name):
    marker = str(tmp_cwd / "ran")
    Path("p_bad.pkl").write_bytes(hostile_streams(marker)[name])
    with pytest.raises(pickle.UnpicklingError, match="is forbidden"):
        load_pickle_function("p_bad.pkl")
    assert not os.path.exists(marker)
    assert capsys.readouterr() == ("", "")


def test_reader_failures_print_nothing(tmp_cwd, capsys):
    with pytest.raises(FileNotFoundError):
        load_pickle_function("loopsim")  # the routine name alone is no file
    Path("empty.pkl").write_bytes(b"")
    with pytest.raises(EOFError):
        load_pickle_function("empty.pkl")
    Path("cut.pkl").write_bytes(pickle.dumps(loop_record())[:40])
    with pytest.raises((EOFError, pickle.UnpicklingError)):
        load_pickle_function("cut.pkl")
    Path("list.pkl").write_bytes(pickle.dumps([1, 2]))
    with pytest.raises(AttributeError):
        load_pickle_function("list.pkl")
    assert capsys.readouterr() == ("", "")


@pytest.mark.parametrize("args, kwargs, text", [
    ((None,), {}, "argument 'filename' must be str, not None"),
    ((Text("p.pkl"),), {}, "argument 'filename' must be str, not Text"),
    ((Path("p.pkl"),), {}, "argument 'filename' must be str, not PosixPath"),
    ((), {}, "missing 1 required positional argument: 'filename'"),
    (("a", "b"), {}, "takes 1 positional argument but 2 were given"),
    ((), {"file": "a"}, "got an unexpected keyword argument 'file'"),
    (("a",), {"filename": "a"}, "got multiple values for argument 'filename'"),
])
def test_load_pickle_function_argument_errors(args, kwargs, text):
    with pytest.raises(TypeError) as err:
        load_pickle_function(*args, **kwargs)
    assert str(err.value) == "load_pickle_function() " + text


# --- module ------------------------------------------------------------------------------


def test_module_contents():
    own = [n for n, v in vars(call_recorder).items() if callable(v) and getattr(v, "__module__", "") == call_recorder.__name__]
    assert own == ["load_pickle_function", "record_function"]
    assert call_recorder.Path is Path and call_recorder.pickle is pickle and call_recorder.savemat is scipy.io.savemat
    with pytest.raises(ImportError):
        from velmorapid.call_recorder import record_function_mat  # noqa: F401


def test_script_writes_level4_demo_file(tmp_path, python_run):
    run = python_run(None, module="velmorapid.call_recorder", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stdout == ""
    assert os.listdir(tmp_path) == ["matlab_matrix4.mat"]
    assert matfile_version(str(tmp_path / "matlab_matrix4.mat"))[0] == 0  # level 4
    mat = scipy.io.loadmat(str(tmp_path / "matlab_matrix4.mat"))
    np.testing.assert_array_equal(mat["a"].ravel(), np.arange(20))
    assert mat["label"][0] == "experiment"
