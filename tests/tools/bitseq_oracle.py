"""The binary test signal and the test-signal set written directly in Python and NumPy from their
rules, drawing from NumPy's global generator as the routines do: the oracle of the signal tests, of
the pair reduction's transcription and of the benchmarks."""
import numpy as np


def bitseq_ref(N, Tsw, Tmin=1, Tmax=10000, Seeds=None):
    if Seeds is not None:
        np.random.seed(Seeds)
    p = 1 / Tsw
    R = np.random.rand(N)
    P_M = 1 if R[0] > 0.5 else -1
    U = np.zeros(N)
    Length = 1
    for k in range(N):
        if (R[k] < p and Length >= Tmin) or Length >= Tmax:
            P_M = -P_M
            Length = 1
        else:
            Length = Length + 1
        U[k] = P_M
    return U


def excite_design_ref(nSignal, T2ST, Interact):
    if len(T2ST) < nSignal:
        raise ValueError("T2ST has too few elements")
    N3 = max(T2ST) * 45
    if 300 > N3:
        N3 = 300
    TestSig = np.zeros((N3, nSignal))
    for k in range(nSignal):
        SwitchTimeSamp = round((max(T2ST) if Interact == 1 else T2ST[k]) / 4)
        binary = bitseq_ref(N3, SwitchTimeSamp, 1, 7 * SwitchTimeSamp)
        TestSig[:, k] = binary + 0.6 * (np.random.rand(N3) - 0.5)
    return TestSig, np.cov(TestSig, rowvar=False)


def run_lengths(U):
    """Lengths of the runs of equal values, in order."""
    edges = np.flatnonzero(np.diff(U)) + 1
    return np.diff(np.concatenate([[0], edges, [len(U)]]))
