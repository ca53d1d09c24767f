"""Multi-input data pretreatment: window means, scaling and high-pass filtering of the
inputs and one output of a multi-input sub-process."""
import numpy as np
from vqcommon.utilities import hipass

from velmorapid._core import treat_miso as _impl

treat_miso = _impl.treat_miso
