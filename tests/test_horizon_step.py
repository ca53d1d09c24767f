"""horizon_step: the simulation sample time is the identification sample time object itself."""
import numpy as np
import pytest

import velmorapid.horizon_step as module
from velmorapid.horizon_step import horizon_step


@pytest.mark.parametrize("Tident", [2, 0.5, np.array([1.0, 2.0]), np.float64(3.0), None])
def test_returns_the_very_object_passed(Tident):
    assert horizon_step([10.0, 1.0], [0.0, 2.0], Tident) is Tident
    assert horizon_step(Ac=None, Bc="anything", Tident=Tident) is Tident


@pytest.mark.parametrize("args, kwargs, text", [
    ((1, 2), {}, r"horizon_step\(\) missing 1 required positional argument: 'Tident'"),
    ((1, 2, 3, 4), {}, r"horizon_step\(\) takes 3 positional arguments but 4 were given"),
    ((1, 2), {"Ts": 3}, r"horizon_step\(\) got an unexpected keyword argument 'Ts'"),
    ((1, 2, 3), {"Ac": 1}, r"horizon_step\(\) got multiple values for argument 'Ac'"),
])
def test_arity_and_keywords(args, kwargs, text):
    with pytest.raises(TypeError, match=text):
        horizon_step(*args, **kwargs)


def test_documentation_and_namespace():
    doc = horizon_step.__doc__
    assert doc.startswith("Tsim = horizon_step(Ac,Bc,Tident)\n")
    for phrase in ("good sampling time Tsim", "identification or simulation", "Bc/Ac", "denominator",
                   "numerator", "not below Tident"):
        assert phrase in doc.replace("\n", " ")
    assert [n for n in vars(module) if not n.startswith("__")] == ["horizon_step"]
