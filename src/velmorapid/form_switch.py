"""PID form conversion: [K, Ti, Td] between the non-interacting (ideal) and the interacting
(series) form of one controller."""
import numpy as np

from velmorapid import __version__

from velmorapid._core import form_switch as _impl

form_switch = _impl.form_switch

if __name__ == "__main__":
    print(form_switch([1.0, 2.0, 0.5], "int"))
