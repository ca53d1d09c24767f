"""Closed-loop PID responses on a known model: set-point and load step responses and
controller output of a PID loop of any supported type on an s-domain model with dead time,
with the model's own step and frequency responses."""
import numpy as np
from scipy.signal import lfilter, convolve

from vqcommon.utilities import c2dm2
from vqcommon.utilities import d_bode2

from velmorapid._core import loopsim_known as _impl

loopsim_known = _impl.loopsim_known
