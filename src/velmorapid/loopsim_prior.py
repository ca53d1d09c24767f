"""Prior-loop responses: the set-point step response of a loop as it runs today, identified
from its logged set point and process value after a screening of the data."""
import numpy as np
from velmorapid.tools.plantmodel import plantmodel
from vqcommon.utilities import add_dly
from vqcommon.utilities import dsssim
from vqcommon.utilities import gainmodifyss

from velmorapid._core import loopsim_prior as _impl

loopsim_prior = _impl.loopsim_prior
del _impl
