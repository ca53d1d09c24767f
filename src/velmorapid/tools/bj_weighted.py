"""Frequency-weighted Box-Jenkins reduction of a high-order multi-input ARX model."""
import numpy as np
from vqcommon.utilities import misofrq, stabpoly, tt_ac

from velmorapid._core import bj_weighted as _impl

bj_weighted = _impl.bj_weighted
