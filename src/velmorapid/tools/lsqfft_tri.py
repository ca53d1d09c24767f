"""Three-order segmented FFT least-squares estimator: three ARX models of increasing order
from one pass over the selected data segments."""
import numpy as np
from scipy.fft import fft
from scipy.linalg import toeplitz, solve

from velmorapid._core import lsqfft_tri as _impl

lsqfft_tri = _impl.lsqfft_tri

if __name__ == "__main__":
    # Demonstration on the test file that examples/make_data.py writes (run it from examples/data).
    with open("lsqfft_tri_test.csv", "rb") as f:
        data = np.loadtxt(f, delimiter=",", dtype=float, skiprows=1)
    U = data[:, 0:3].reshape(-1, 3)
    Y = data[:, 3].reshape(-1, 1)
    SlInd = [[100, 210], [300, 550], [600, 800], [850, 900]]
    n1, n2, n = 2, 3, 5
    Delay = [5, 3, 3]
    A1, B1, A2, B2, A3, B3 = lsqfft_tri(U, Y, SlInd, n1, n2, n, Delay)
