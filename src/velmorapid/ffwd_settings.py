"""Feed-forward compensator settings (gain, lag, lead and dead time) of a multi-loop process
with measured disturbances, from first-order models with dead time."""
import numpy as np

from velmorapid._core import ffwd_settings as _impl

ffwd_settings = _impl.ffwd_settings
