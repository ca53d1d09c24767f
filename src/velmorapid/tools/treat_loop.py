"""Loop data pretreatment: level removal, high-pass filtering, integration for an
integrating controlled variable, and scaling of one controlled variable's data."""
import numpy as np
from scipy.signal import lfilter
from vqcommon.utilities import buttfilthi

from velmorapid._core import treat_loop as _impl

treat_loop = _impl.treat_loop

if __name__ == "__main__":
    from velmorapid.tools.segment_pick import segment_pick

    data = np.loadtxt("treat_loop_test.csv", delimiter=",", skiprows=1, dtype=float)
    U = data[:, 0:3].reshape(-1, 3)
    Y = data[:, 3].reshape(-1, 1)
    N = Y.shape[0]
    SlIndk, SlSampk = segment_pick([[[-1, -1]]], 0, N)
    Un, MeanUk, STDuk, yn, MeanYk, STDyk = treat_loop(U, Y, SlSampk, CV_INTk=0)
