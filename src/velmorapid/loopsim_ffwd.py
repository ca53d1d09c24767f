"""Feed-forward responses of one PID loop: the controlled variable and the controller output
after a unit step of each measured disturbance, under feedback alone and with a lead-lag-delay
feed-forward compensator per disturbance."""
import numpy as np
import scipy.signal

from vqcommon.utilities import c2dm2

from velmorapid._core import loopsim_ffwd as _impl

loopsim_ffwd = _impl.loopsim_ffwd
