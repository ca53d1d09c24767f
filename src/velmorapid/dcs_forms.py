"""DCS vendor PID forms: the internal PID type of 33 PID block names, and tuned settings in
each block's parameter names, units and scalings."""
from velmorapid._core import dcs_forms as _impl

DcsForms = _impl.DcsForms
