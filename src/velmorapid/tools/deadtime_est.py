"""Dead-time search: one dead time in samples per output of a multi-input record."""
import numpy as np

from velmorapid.tools.segment_pick import segment_pick
from velmorapid.tools.lsqfft_seg import lsqfft_seg
from velmorapid.tools.treat_loop import treat_loop
from vqcommon.utilities import add_dly, misosim

from velmorapid._core import deadtime_est as _impl

deadtime_est = _impl.deadtime_est

if __name__ == "__main__":
    # Demonstration on the test file that examples/make_data.py writes (run it from that directory).
    data = np.loadtxt("deadtime_est_test.csv", delimiter=",", dtype=float, skiprows=1)
    MVdata = data[:, 0:3]
    CVdata = data[:, 3:5]
    CVslice = [[[100, 200], [700, 800], [-1, -1]], [[400, 500], [600, 700], [-1, -1]]]
    CV_INT = [0, 0]
    Delay, ErrTest = deadtime_est(MVdata, CVdata, CV_INT, CVslice)
    print("Delay = ", Delay)
    print("ErrTest = ", ErrTest)
