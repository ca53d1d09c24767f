# Continuous-time first- and second-order models with dead times of every input-output pair of a
# stacked state-space model, their step responses and the diagonal pairs' tuning models.
import copy

import numpy as np
from scipy import signal
from velmorapid.tools.reduce_siso import reduce_siso
from vqcommon.utilities import d2cm2

from velmorapid._core import reduce_ct as _impl

reduce_ct = _impl.reduce_ct

del _impl
