"""Multi-loop PID settings for set-point and load response, each loop tuned on its own from
its first- or second-order diagonal model."""
import numpy as np

from velmorapid._core import multiloop_settings as _impl

multiloop_settings = _impl.multiloop_settings
