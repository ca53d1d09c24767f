"""Reference fits for the FFT least-squares estimators, built straight from the data model.

Every channel (output, delay-shifted inputs, the pad pulse at the first zero sample when the window is
zero-extended to its FFT length N1, the start pulse at sample 0) is lagged circularly over N1 samples;
the lagged columns are stacked into an explicit regressor matrix and the fit is solved with SciPy (QR with column pivoting: coinciding pulse lags make the matrix
rank deficient, and the minimum-norm SVD driver is less accurate there).
"""
import pathlib
import subprocess
import sys

import numpy as np
import scipy.linalg
import scipy.signal


def fft_length(N):
    return N if N & (N - 1) == 0 else 1 << int(N).bit_length()


def shifted(u, delays):
    """Each column moved down by its delay inside its own length, zeros in front."""
    u = np.array(u, dtype=float)
    if delays is not None:
        for k, d in enumerate(delays):
            u[:, k] = np.concatenate([np.zeros(d), u[: len(u) - d, k]])
    return u


def lagged(x, lags):
    """N1 x lags matrix of x circularly delayed by 0 .. lags-1."""
    return np.column_stack([np.roll(x, a) for a in range(lags)])


def window_regressors(y, u, L):
    """Output column and regressors (output lags 1..L-1, inputs, pad pulse, start pulse lags 0..L-2)."""
    N = len(y)
    N1 = fft_length(N)
    pad = lambda x: np.concatenate([x, np.zeros(N1 - N)])
    yz = pad(y)
    shared = [lagged(yz, L)[:, 1:]] + [lagged(pad(u[:, k]), L) for k in range(u.shape[1])]
    pulse = lambda at: np.bincount([at], minlength=N1).astype(float)
    own = []
    if N1 > N:
        own.append(lagged(pulse(N), L))  # all L lags, also those that fall on a start-pulse lag
    own.append(lagged(pulse(0), L)[:, : L - 1])
    return N1, yz, np.hstack(shared), np.hstack(own) if own else np.zeros((N1, 0))


def model_from(x, L, nuo):
    Ap = np.concatenate([[1.0], x[: L - 1]])
    Bp = -x[L - 1 : L - 1 + nuo * L].reshape(nuo, L)
    return Ap, Bp


def lsqfft_ref(U, Y, n, Delay=None):
    """Single-record fit: least squares over the N1 circular equations."""
    L = n + 1
    _, yz, S, O = window_regressors(np.ravel(Y), shifted(U, Delay), L)
    x = scipy.linalg.lstsq(np.hstack([S, O]), -yz, lapack_driver="gelsy")[0]
    return model_from(x, L, U.shape[1])


def lsqfft_seg_ref(U, Y, SlInd, n, Delay=None, skip=80):
    """Segmented fit: shared coefficients, own transients per window, each window's equations weighted
    by its FFT length.  Each window's delay shift is written into a working copy of U, where a later
    overlapping window finds it."""
    L = n + 1
    U = np.array(U, dtype=float)
    y = np.ravel(Y)
    blocks = []
    for ksl, (s1, s2) in enumerate(SlInd):
        first = s1 - 1 + (skip if ksl == 0 else 0)
        U[first:s2] = shifted(U[first:s2], Delay)
        N1, yz, S, O = window_regressors(y[first:s2], U[first:s2], L)
        blocks.append((np.sqrt(N1), yz, S, O))
    T = sum(b[3].shape[1] for b in blocks)
    rows, rhs, at = [], [], 0
    for w, yz, S, O in blocks:
        own = np.zeros((len(yz), T))
        own[:, at : at + O.shape[1]] = O
        at += O.shape[1]
        rows.append(w * np.hstack([S, own]))
        rhs.append(-w * yz)
    x = scipy.linalg.lstsq(np.vstack(rows), np.concatenate(rhs), lapack_driver="gelsy")[0]
    return model_from(x, L, U.shape[1])


def arx_output(u, Ap, Bp, Delay=None):
    """Noise-free output of the ARX model A y = sum_k B_k u_k(t - Delay[k]) from rest."""
    us = shifted(u, Delay)
    return sum(scipy.signal.lfilter(Bp[k], Ap, us[:, k]) for k in range(us.shape[1]))


def run_script_mode(module, directory, expr):
    """Write the examples' CSV test files into `directory`, run `module` as a script there and print
    `expr` evaluated on its module-level names (g); returns the finished process."""
    from tests.conftest import run_python

    make_data = pathlib.Path(__file__).resolve().parents[2] / "examples" / "make_data.py"
    subprocess.run([sys.executable, str(make_data), str(directory)], check=True, capture_output=True)
    code = f"import runpy; g = runpy.run_module({module!r}, run_name='__main__'); print({expr})"
    return run_python(code, cwd=directory)
