"""The output-error fit and the pair reduction written directly in NumPy/SciPy from their steps, calling
the utility layer (stabpoly, filtini, get_sub, ss2armax) where the steps do: the oracle of the tests of
tools.outerr_fit and tools.reduce_siso and of their benchmarks."""
import numpy as np
from scipy.signal import convolve, lfilter

from tests.tools.bitseq_oracle import bitseq_ref
from vqcommon.utilities import filtini, get_sub, ss2armax, stabpoly


def numpy_lstsq(A, b):
    return np.linalg.lstsq(A, b, rcond=None)[0]


def outerr_fit_ref(U, Y, nn, Delay, iter, trace=None, lstsq=numpy_lstsq):
    """outerr_fit; `trace`, a dict, receives the two start models and both error variances; `lstsq(A, b)`
    gives the least-squares solutions."""
    U = np.array(U, dtype=float)
    Y = np.array(Y, dtype=float)
    N = len(U)
    na, nb = nn
    U = np.concatenate((np.zeros(Delay), U[: max(N - Delay, 0)]))[:N]
    Yf, Uf = Y.copy(), U.copy()
    nmax = max(na, nb)
    FI = np.zeros((N - nmax, na + nb))
    for l in range(5):
        for k in range(1, na + 1):
            FI[:, k - 1] = -Yf[nmax - k : N - k]
        for k in range(1, nb + 1):
            FI[:, na + k - 1] = Uf[nmax - k + 1 : N - k + 1]
        th = lstsq(FI, Yf[nmax:])
        Ap = stabpoly(np.r_[1.0, th[:na]])
        Bp = th[na : na + nb]
        if l == 0:
            th1, Ap1, Bp1 = th.copy(), Ap.copy(), Bp.copy()
        Uf = lfilter([1], Ap, U)
        Yf = lfilter([1], Ap, Y)
    if trace is not None:
        trace.update(ARX=(Ap1.copy(), Bp1.copy()), SM=(Ap.copy(), Bp.copy()))

    def run(th, A, B):
        FI = np.zeros((N - nmax, na + nb))
        for _ in range(iter):
            Yh = np.ravel(filtini(B, A, U, Y[0]))
            Eoe = Y - Yh
            YhfA = lfilter([1], A, Yh)
            UfA = lfilter([1], A, U)
            for k in range(1, na + 1):
                FI[:, k - 1] = YhfA[nmax - k : N - k]
            for k in range(1, nb + 1):
                FI[:, na + k - 1] = -UfA[nmax - k + 1 : N - k + 1]
            th = th - lstsq(FI, Eoe[nmax:])
            A = stabpoly(np.r_[1.0, th[:na]])
            B = th[na : na + nb]
        return th, A, B

    th, Ap, Bp = run(th, Ap, Bp)
    th1, Ap1, Bp1 = run(th1, Ap1, Bp1)
    ErrSM = Y - np.ravel(filtini(Bp, Ap, U, Y[0]))
    ErrARX = Y - np.ravel(filtini(Bp1, Ap1, U, Y[0]))
    vARX, vSM = np.var(ErrARX), np.var(ErrSM)
    if trace is not None:
        trace.update(var_ARX=vARX, var_SM=vSM)
    if vARX < vSM:
        return Ap1, Bp1
    return Ap, Bp


def create_input_signal_ref():
    levels = [(0.0, 90), (-1.0, 200), (1.0, 310), (-1.0, 580), (1.0, 310), (-1.0, 580), (1.0, 310), (-1.0, 380),
              (0.0, 150)]
    return np.concatenate([np.full(n, v) for v, n in levels])


def reduce_siso_ref(A, B, C, D, ORDS, Order):
    A, B, C, D = np.array(A), np.array(B), np.array(C), np.array(D)
    if D.ndim == 1:
        D = D.reshape(1, -1)
    if C.ndim == 1:
        C = C.reshape(1, -1)
    Order = int(Order)
    if Order > 4:
        raise ValueError("Order too high")
    ny, nu = D.shape
    tables = [np.zeros((ny, nu)) for _ in range(9)]
    ExtrDl = np.zeros((ny, nu), dtype=np.int64)
    ERR, Num, Den = tables[0], tables[1::2], tables[2::2]
    U = create_input_signal_ref()
    pert = 0.0 * np.random.randn(len(U))
    for i in range(ny):
        Ak, Bk, Ck, Dk = get_sub(A, B, C, D, ORDS, i)[:4]
        Aplk, Bplk = ss2armax(Ak, Bk, Ck, Dk)[:2]
        for j in range(nu):
            stp = lfilter(Bplk[j, :], Aplk, np.ones(200))
            stpmax = np.max(np.abs(stp))
            IND = np.flatnonzero(np.abs(stp[:100]) >= 0.12 * stpmax)
            ExtrTem = IND[0] if len(IND) else 30
            IND2 = np.flatnonzero(np.abs(stp[:ExtrTem]) <= 0.02 * stpmax)
            ExtrDl[i, j] = IND2[-1] + 1 if len(IND2) else 0
            impulse = np.r_[1.0, np.zeros(2500)]
            IMPij = lfilter(Bplk[j, :], Aplk, impulse)
            IMPij[: ExtrDl[i, j]] = 0
            Yhij = convolve(IMPij, U)[: len(U)]
            Yhij = Yhij + pert * np.std(Yhij, ddof=1) * 0.001
            GainH = np.sum(Bplk[j, :]) / np.sum(Aplk)
            Aij, Bij = outerr_fit_ref(U, Yhij, [Order, Order], ExtrDl[i, j], 10)
            Utem = bitseq_ref(1300, 10, 1, 100, 1235)
            Yhijtem = convolve(IMPij, Utem)[:1300]
            Ylijtem = lfilter(np.r_[np.zeros(ExtrDl[i, j]), Bij], Aij, Utem)
            with np.errstate(divide="ignore", invalid="ignore"):
                ERR[i, j] = np.var(Yhijtem - Ylijtem) / np.var(Yhijtem)
                if Order in (1, 2) and ERR[i, j] < 0.01:
                    ERR[i, j] = 0
                GainL = np.sum(Bij) / np.sum(Aij)
                if abs(GainH) > 0.1 * stpmax:
                    Bij = Bij * (GainH / GainL)
            for k in range(min(Order, 4)):
                Num[k][i, j] = Bij[k]
                Den[k][i, j] = Aij[k + 1]
    return (ExtrDl, ERR, Num[0], Den[0], Num[1], Den[1], Num[2], Den[2], Num[3], Den[3])
