"""Cascade loop evaluation: the inner PID loop closed on the inner process, in series with the outer
process, tested for stability and reduced to a continuous-time model with dead time, with its step
and frequency responses, error bound, tuning model and first-order approximation; reduce_ct is
looked up here at each call."""
import numpy as np

from vqcommon.utilities import c2dm2
from ostrum.tools.d_bode2 import d_bode2
from vqcommon.utilities import armax2ss
from velmorapid.tools.reduce_ct import reduce_ct
from vqcommon.utilities import misofrq

from velmorapid._core import nested_eval as _impl

nested_eval = _impl.nested_eval

del _impl
