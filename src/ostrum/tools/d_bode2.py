"""Discrete frequency response: the d_bode2 routine of vqcommon.utilities."""
from velmorapid._core import vqcommon_filters as _filters

d_bode2 = _filters.d_bode2
