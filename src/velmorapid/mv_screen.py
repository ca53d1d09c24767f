"""Screening of manipulated-variable data for constant and fully correlated signals."""
import numpy as np

from velmorapid._core import mv_screen as _impl

mv_screen = _impl.mv_screen
