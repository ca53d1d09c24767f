"""NumPy's mean, std and var as the core reproduces them: same bits, same warnings."""
import warnings

import numpy as np
import pytest

from velmorapid._core import _testing as t

rng = np.random.default_rng(5)


def _recorded(f, *args):
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        r = f(*args)
    return np.asarray(r), [(x.category, str(x.message)) for x in w]


ARRAYS = {
    "column": rng.standard_normal((300, 1)) * 1e3 + 0.1,
    "long column (several buffers)": rng.standard_normal((20001, 1)) + 7.3,
    "three columns": rng.standard_normal((9000, 3)) * 1e3 + 0.1,
    "constant columns": np.full((37, 4), 0.1),
    "constant column": np.full((37, 1), 1 / 3),
    "one row": rng.standard_normal((1, 3)),
    "no rows": np.zeros((0, 2)),
    "no rows, one column": np.zeros((0, 1)),
    "zero columns": np.zeros((5, 0)),
    "with inf": np.array([[1.0, np.inf], [2.0, -np.inf], [3.0, 1.0]]),
    "with nan": np.array([[1.0, np.nan], [2.0, 3.0]]),
    "overflow": np.array([[1e308, 1.0], [1e308, 2.0]]),
}


@pytest.mark.parametrize("name", ARRAYS)
@pytest.mark.parametrize("axis", [0, None])
def test_mean_and_std_match_numpy_bit_for_bit(name, axis):
    X = ARRAYS[name]
    cases = [(t.np_mean, np.mean, ())] + [(t.np_std, np.std, (ddof,)) for ddof in (0, 1)]
    if axis is None:
        cases += [(lambda X, axis, ddof: t.np_var(X, ddof), np.var, (ddof,)) for ddof in (0, 1)]
    for ours_f, np_f, extra in cases:
        ours, ours_w = _recorded(ours_f, X, axis, *extra)
        host, host_w = _recorded(lambda: np_f(X, axis=axis, ddof=extra[0]) if extra else np_f(X, axis=axis))
        np.testing.assert_array_equal(ours, host)
        assert ours_w == host_w, (np_f.__name__, extra)
