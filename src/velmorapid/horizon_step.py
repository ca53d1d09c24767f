"""Simulation sample time of a process model."""
from velmorapid._core import horizon_step as _impl

horizon_step = _impl.horizon_step
del _impl
