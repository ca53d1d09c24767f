"""PID settings of one loop from its first- or second-order model with dead time and a
closed-loop reference time constant: the non-interacting set-point and load settings that the
front door's tuning starts from."""
from velmorapid import __version__

from velmorapid._core import settings_design as _impl

settings_design = _impl.settings_design
