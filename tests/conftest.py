"""Shared fixtures: a temporary working directory, the generator state, subprocess runs, and
the call records written under a working directory."""
import os
import pickle
import subprocess
import sys
import textwrap

import numpy as np
import pytest


@pytest.fixture
def tmp_cwd(tmp_path, monkeypatch):
    """Run the test inside an empty temporary working directory."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


def recorded(cwd, *names):
    """The pickled call records of `names` in export/debug under cwd, after checking that the
    folder holds exactly their pickle and MAT files."""
    folder = cwd / "export" / "debug"
    assert sorted(p.name for p in folder.iterdir()) == sorted(f"{k}_{n}.{e}" for n in names
                                                                for k, e in (("p", "pkl"), ("m", "mat")))
    records = []
    for n in names:
        with open(folder / f"p_{n}.pkl", "rb") as f:
            records.append(pickle.load(f))
    return records


@pytest.fixture(autouse=True)
def _restore_numpy_generator():
    """Routines reseed NumPy's process-wide generator; leave it as the test found it."""
    state = np.random.get_state()
    yield
    np.random.set_state(state)


def run_python(code, *, optimize=False, cwd=None, module=None):
    """Run code (or `python -m module`) in a fresh interpreter; returns CompletedProcess."""
    cmd = [sys.executable]
    if optimize:
        cmd.append("-O")
    if module:
        cmd += ["-m", module]
    else:
        cmd += ["-c", textwrap.dedent(code)]
    env = dict(os.environ)
    return subprocess.run(cmd, capture_output=True, text=True, cwd=cwd, env=env, timeout=120)


@pytest.fixture
def python_run():
    return run_python


def wrong_bindings(fn, args, first):
    """Calls of fn(*args) with its arguments bound wrongly, by the name of the fault (see
    BINDING_FAULTS): one too few, one too many, an unknown keyword, and the first parameter
    (named `first`) given by name beside all positions.  Each raises the host's TypeError
    naming fn."""
    return {"too few": lambda: fn(*args[:-1]), "too many": lambda: fn(*args, args[-1]),
            "unknown keyword": lambda: fn(*args[:-1], no_such_argument=args[-1]),
            "twice": lambda: fn(*args, **{first: args[0]})}


BINDING_FAULTS = ["too few", "too many", "unknown keyword", "twice"]


def assert_arrays_equal(xs, ys):
    """Each array of xs equal to its partner in ys, element for element."""
    xs, ys = list(xs), list(ys)
    assert len(xs) == len(ys)
    for x, y in zip(xs, ys):
        np.testing.assert_array_equal(x, y)
