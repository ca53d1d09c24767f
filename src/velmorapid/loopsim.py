"""Closed-loop PID responses: set-point and load step responses, controller output and the
robust-stability curve of a PID loop of any supported type on an s-domain process model
with dead time."""
import numpy as np
from scipy.signal import lfilter, convolve

from vqcommon.utilities import c2dm2
from vqcommon.utilities import d_bode2

from velmorapid import __version__

from velmorapid._core import loopsim as _impl

loopsim = _impl.loopsim
