"""Continuous-time model evaluation: the step response, simulated output and fit error of
an s-domain model with dead time against a loop's logged data."""
import numpy
from scipy.signal import lfilter, detrend
from vqcommon.utilities import c2dm2, d_data
from velmorapid.tools.segment_pick import segment_pick
from velmorapid.tools.treat_miso import treat_miso
from vqcommon.utilities import add_dly, hipass, hipass001

from velmorapid._core import ctmodel_eval as _impl

ctmodel_eval = _impl.ctmodel_eval
