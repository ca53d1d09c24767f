"""Closed-loop PID responses with a filtered process value: set-point and load step
responses, controller output and the robust-stability curve of a PID loop of any supported
type on an s-domain process model with dead time, the controller seeing the process value
through the first-order filter 1/(Tauf s + 1)."""
import numpy as np
from scipy.signal import lfilter, convolve

from vqcommon.utilities import c2dm2
from vqcommon.utilities import d_bode2

from velmorapid._core import loopsim_filt as _impl

loopsim_filt = _impl.loopsim_filt
