"""Segment selection: excluded ranges in, selected ranges and sample numbers out."""
import copy

import numpy as np
import pytest

from velmorapid.tools.segment_pick import segment_pick

END = [-1, -1]
SCRIPT = [[[100, 200], [700, 800], END], [[150, 200], END], [END]]


@pytest.mark.parametrize("entry, N, ranges", [
    ([END], 1000, [[1, 1000]]),
    ([END], 50, [[1, 50]]),
    (np.zeros((0, 2)), 80, [[1, 80]]),
    ([[100, 200], END, [300, 400]], 1000, [[1, 99], [201, 1000]][1:]),  # [1, 99] too short
    ([[1, 100]], 1000, [[101, 1000]]),
    ([[900, 1000]], 1000, [[1, 899]]),
    ([[900, 999]], 1000, [[1, 899]]),
    ([[144, 1000]], 1000, [[1, 143]]),
    ([[100, 200], [201, 300]], 1000, [[301, 1000]]),
    ([[100, 250], [200, 300]], 1000, [[301, 1000]]),
    ([[700, 800], [100, 200]], 1000, [[1, 699], [201, 1000]]),
    ([[300.9, 400.7], END], 1000, [[1, 299], [401, 1000]]),  # fractions truncate
    ([[400, 600], [-1, 5]], 1000, [[1, 399], [601, 1000]]),
    ([[400, 600], [5, -1]], 1000, [[1, 399], [0, 1000]]),  # -1 in column two does not end
])
def test_selected_ranges(entry, N, ranges):
    SlIndk, SlSampk = segment_pick([entry], 0, N)
    assert SlIndk.dtype == np.int64 and SlSampk.dtype == np.int64
    np.testing.assert_array_equal(SlIndk, np.array(ranges).reshape(-1, 2))
    expected = np.concatenate([np.arange(s, e + 1) for s, e in ranges])
    np.testing.assert_array_equal(SlSampk, expected)
    assert SlSampk.ndim == 1


@pytest.mark.parametrize("entry", [[[143, 1000]], [[1, 1000]], [[1, 500], [400, 1000]]])
def test_nothing_selected_gives_two_empty_matrices(entry):
    SlIndk, SlSampk = segment_pick([entry], 0, 1000)
    for r in (SlIndk, SlSampk):
        assert r.shape == (0, 2) and r.dtype == np.int64


@pytest.mark.parametrize("k, ranges, count", [
    (0, [[201, 699], [801, 1000]], 699),
    (1, [[1, 149], [201, 1000]], 949),
    (2, [[1, 1000]], 1000),
    (-1, [[1, 1000]], 1000),
])
def test_script_structure(k, ranges, count):
    before = copy.deepcopy(SCRIPT)
    SlIndk, SlSampk = segment_pick(SCRIPT, k, 1000)
    np.testing.assert_array_equal(SlIndk, ranges)
    assert len(SlSampk) == count
    assert SCRIPT == before


@pytest.mark.parametrize("entry, exc, text", [
    ([100, 200], AssertionError, "SliceInd must be a matrix"),
    ([], AssertionError, "SliceInd must be a matrix"),
    ([[[1, 2]]], AssertionError, "SliceInd must be a matrix"),
    ([[1, 2, 3]], AssertionError, "SliceInd must have two columns"),
    ([[]], AssertionError, "SliceInd must have two columns"),
    ([[1, 2], [3]], ValueError, None),
    ([["a", "b"]], ValueError, None),
    ([[None, 1]], TypeError, None),
])
def test_bad_entries(entry, exc, text):
    with pytest.raises(exc) as info:
        segment_pick([entry], 0, 1000)
    if text:
        assert str(info.value) == text


def test_k_out_of_range_and_arity():
    with pytest.raises(IndexError):
        segment_pick(SCRIPT, 3, 1000)
    with pytest.raises(TypeError, match=r"segment_pick\(\) got an unexpected keyword argument 'x'"):
        segment_pick(SCRIPT, 0, 1000, x=1)
    with pytest.raises(TypeError, match=r"segment_pick\(\) got multiple values for argument 'k'"):
        segment_pick(SCRIPT, 0, k=1)
    assert segment_pick(SliceInd=SCRIPT, N=1000, k=1)[0].tolist() == [[1, 149], [201, 1000]]


def test_with_assertions_off(python_run):
    code = """
        from velmorapid.tools.segment_pick import segment_pick
        print(segment_pick([[[300, 400, 7], [-1, -1, 0]]], 0, 1000)[0].tolist())
        for entry in ([100, 200], [[300]]):
            try:
                segment_pick([entry], 0, 1000)
            except IndexError as e:
                print("IndexError", e)
    """
    out = python_run(code, optimize=True).stdout.splitlines()
    assert out == ["[[1, 299], [401, 1000]]",
                   "IndexError too many indices for array: array is 1-dimensional, but 2 were indexed",
                   "IndexError index 1 is out of bounds for axis 1 with size 1"]


def test_script_mode(python_run, tmp_path):
    out = python_run(None, module="velmorapid.tools.segment_pick", cwd=tmp_path)
    assert out.returncode == 0
    assert out.stdout == "[[   1  149]\n [ 201 1000]]\n"


def test_huge_ranges_raise_memory_error_not_crash():
    with pytest.raises(MemoryError):
        segment_pick([[END]], 0, 2**62)
    # sample arithmetic wraps like NumPy's int64 instead of overflowing: the gap after
    # the first row starts at -2**63 and its wrapped length is negative
    SlIndk, _ = segment_pick([[[200, 2**63 - 1], [400, 500]]], 0, 1000)
    assert SlIndk.tolist() == [[1, 199], [501, 1000]]
