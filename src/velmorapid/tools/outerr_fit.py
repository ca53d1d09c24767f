"""Single-input output-error estimation with a dead time: ARX and Steiglitz-McBride start models
refined by Gauss-Newton steps."""
import numpy as np
from scipy.signal import lfilter
from vqcommon.utilities import stabpoly
from vqcommon.utilities import filtini

from velmorapid._core import outerr_fit as _impl

outerr_fit = _impl.outerr_fit

if __name__ == "__main__":
    # Demonstration on the test file that examples/make_data.py writes (run it from that directory).
    data = np.loadtxt("outerr_fit_test.csv", delimiter=",", dtype=float)
    U = data[:, 0].flatten()
    Y = data[:, 3].flatten()
    Ap, Bp = outerr_fit(U, Y, [7, 7], 5, 10)
    print("Ap = " + str(Ap))
    print("Bp = " + str(Bp))
