"""Open-loop step and frequency response of a first- or second-order s-domain model with
dead time, in the identification result form."""
import numpy as np
from scipy import signal

from velmorapid._core import freerun_curve as _impl

freerun_curve = _impl.freerun_curve

if __name__ == "__main__":
    result = freerun_curve([20, 1], [0, 4.52], 5, 1, 1)
    print(f"Result: result['msg'] = {result['msg']!r}")
