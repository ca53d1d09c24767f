"""Segmented FFT least-squares estimator: the ARX fit over several data segments of one record."""
import numpy as np
from scipy.fft import fft
from scipy.linalg import toeplitz, solve

from velmorapid._core import lsqfft_seg as _impl

lsqfft_seg = _impl.lsqfft_seg

if __name__ == "__main__":
    # Demonstration on the test file that examples/make_data.py writes (run it from that directory).
    data = np.loadtxt("lsqfft_seg_test.csv", delimiter=",", dtype=float)
    U = data[:, 0:3].reshape(-1, 3)
    Y = data[:, 3].reshape(-1, 1)
    SlInd = [[1, 1000]]
    n = 10
    Delay = [4, 4, 4]
    Ap, Bp = lsqfft_seg(U, Y, SlInd, n, Delay)
