"""Reduction of every input-output pair of a stacked state-space model to a low-order discrete
model with an extracted dead time and a fit error."""
import copy

import numpy as np
from scipy.signal import lfilter, convolve
from vqcommon.utilities import get_sub, ss2armax

from velmorapid.tools.bitseq import bitseq
from velmorapid.tools.outerr_fit import outerr_fit

from velmorapid._core import reduce_siso as _impl

create_input_signal = _impl.create_input_signal
reduce_siso = _impl.reduce_siso
