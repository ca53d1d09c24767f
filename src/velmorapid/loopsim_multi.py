"""Multi-loop closed-loop responses: per PID loop a set-point and a load step with all loops
closed, on the stacked state-space model of multivariable identification, and the robust-
stability curve of the whole system; with the module's model, discretisation and
frequency-matrix routines, which loopsim_multi looks up here at each use."""
import numpy as np
from scipy import signal

from velmorapid._core import loopsim_multi as _impl

misofrq = _impl.misofrq
get_sub = _impl.get_sub
ss2armax = _impl.ss2armax
fr_pid = _impl.fr_pid
fr_multiply = _impl.fr_multiply
fr_identity = _impl.fr_identity
fr_inverse = _impl.fr_inverse
fr_square = _impl.fr_square
fr_eig = _impl.fr_eig
c2dm2 = _impl.c2dm2
loopsim_multi = _impl.loopsim_multi

del _impl
