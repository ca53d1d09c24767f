"""FFT least-squares estimator: a high-order ARX model of one output on several delayed inputs."""
import numpy as np
from scipy.fft import fft
from scipy.linalg import toeplitz, lstsq

from velmorapid._core import lsqfft as _impl

lsqfft = _impl.lsqfft

if __name__ == "__main__":
    # Demonstration on the test file that examples/make_data.py writes (run it from that directory).
    data = np.loadtxt("lsqfft_test.csv", delimiter=",", dtype=float, skiprows=1)
    U = data[:, 0:3].reshape(-1, 3)
    Y = data[:, 3].reshape(-1, 1)
    n = 2
    Delay = [5, 3, 3]
    Ap, Bp = lsqfft(U, Y, n, Delay)
