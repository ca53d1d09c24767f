"""How well pidTuning tunes: a published batch of test processes for PID tuning rules, tuned
from their exact model rows, beside the IMC-based (SIMC) PI rule.

    .venv/bin/python bench/bench_tuning_quality.py

Processes (gain 1, dead time theta = 20 samples, Ts = 1): e^{-theta s}/(Ts + 1) for T/theta
from 0.1 to 100, e^{-theta s}/(Ts + 1)^2 for 0.1 to 50, e^{-theta s}/s, and
e^{-theta s}/(s(Ts + 1)) for 1 to 10.  Each is tuned by pidTuning at the medium and at the fast
Tcl of calc_tcl for four blocks: "Interacting A" (Int A), "Non-interacting A" (Nonint A),
"DeltaV Standard PI on E, D on PV" (Nonint B) and "Foxboro non-int" (Fox Nonint).  The settings
and so the two Ms columns are those of every block: Ms is the peak of |1/(1 + C G)| over
frequency, continuous, with the exact dead time, for the interacting triple under the "Int A"
law, and beside it under the "Nonint A" law, as most blocks simulate it.  The load IAE is that
of a unit step at the process input under each block's own PID type, simulated (cont2discrete,
lfilter) until it has settled; a "*" marks an integral of the error that is not Ti/K to 1 %,
"unstable" a block whose simulation reports "Closed-loop system unstable! Increase Tcl".
The reference is the SIMC PI rule twice: at its recommended closed-loop time constant (the
effective dead time) and at our Tcl, so that the rule and the chosen speed are judged apart.
"""
import os
import pathlib
import sys
import tempfile
import warnings

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from tests.loop_oracle import controller, loop_reference  # noqa: E402
from velmorapid.form_switch import form_switch  # noqa: E402
from velmorapid.settings_design import settings_design  # noqa: E402
from velmorapid.tuning_facade import calc_tcl, pidTuning  # noqa: E402

THETA = 20.0
BLOCKS = [("Interacting A", "Int A"), ("Non-interacting A", "Nonint A"),
          ("DeltaV Standard PI on E, D on PV", "Nonint B"), ("Foxboro non-int", "Fox Nonint")]
OMEGA = np.logspace(-6, 1.5, 30000)
MS_BAR = 1.7


def batch():
    """(label, T/theta, apc, bpc, integral): the exact model rows, integrator excluded."""
    for r in (0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100):
        T = r * THETA
        yield "1/(Ts+1)", r, [T, 1.0], [0.0, 1.0], 0
    for r in (0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50):
        T = r * THETA
        yield "1/(Ts+1)^2", r, [T * T, 2 * T, 1.0], [0.0, 0.0, 1.0], 0
    yield "1/s", 0, [0.0, 1.0], [0.0, 1.0], 1
    for r in (1, 2, 5, 10):
        yield "1/(s(Ts+1))", r, [r * THETA, 1.0], [0.0, 1.0], 1


def law(K, Ti, Td, s, interacting):
    """The "Int A" or "Nonint A" controller of loopsim's table, derivative filter Td/10."""
    num = [Ti * Td, Ti + Td, 1.0] if interacting else [1.1 * Ti * Td, Ti + 0.1 * Td, 1.0]
    return K * np.polyval(num, s) / np.polyval([0.1 * Ti * Td, Ti, 0.0], s)


def process(apc, bpc, integral, s):
    G = np.polyval(bpc, s) / np.polyval(apc, s) * np.exp(-THETA * s)
    return G / s if integral else G


def ms(apc, bpc, integral, PID, interacting=True):
    s = 1j * OMEGA
    return float(np.max(np.abs(1.0 / (1.0 + law(*PID, s, interacting) * process(apc, bpc, integral, s)))))


def load_iae(apc, bpc, integral, PID, Type):
    """(IAE, IE) of the unit input-step response, simulated until it has settled; None when the
    loop diverges or has not settled in 2^20 samples."""
    n = 4096
    while n <= 1 << 20:
        _, _, Yld, _, _ = loop_reference(apc, bpc, int(THETA), integral, controller(*PID, Type, 0.5), 1.0,
                                         OMEGA[:1], 0.0, n=n)
        peak = np.abs(Yld).max()
        if not np.isfinite(peak):
            return None
        if np.abs(Yld[-n // 10:]).max() < 1e-4 * peak:
            return float(np.abs(Yld).sum()), float(Yld.sum())
        n *= 2
    return None


def simc(label, r, integral, tc=None):
    """The SIMC PI settings [Kc, Ti, 0] (gain 1) at the closed-loop time constant tc, by default
    the recommended one: the effective dead time.  The double lag is first reduced to
    T' = 1.5 T, theta' = theta + T/2; the integrating lag goes into theta' = theta + T/2."""
    T, theta = r * THETA, THETA
    if label == "1/(Ts+1)^2":
        T, theta = 1.5 * T, theta + T / 2
    if integral:
        theta = theta + T / 2
    tc = theta if tc is None else tc
    if integral:
        return [1.0 / (tc + theta), 4.0 * (tc + theta), 0.0]
    return [T / (tc + theta), min(T, 4.0 * (tc + theta)), 0.0]


def iae_text(result, width=9):
    return f"{'unstable':>{width}}" if result is None else f"{result[0]:>{width}.4g}"


def main():
    work = tempfile.mkdtemp(prefix="bench_tuning_quality_")
    os.chdir(work)  # pidTuning records its calls under the working directory
    warnings.simplefilter("ignore", RuntimeWarning)  # the default grid's 0 * inf at w = 0
    print(f"{'process':>12} {'T/th':>5} {'speed':>6} {'Tcl':>7} {'K':>8} {'Ti':>8} {'Td':>7} {'Ms IntA':>7} "
          f"{'NonintA':>7} " + " ".join(f"{t:>9}" for _, t in BLOCKS) + f" {'Ti/K':>9} "
          f"{'SIMC th: Ms':>11} {'IAE':>8} {'SIMC Tcl: Ms':>12} {'IAE':>8}")
    failures, ms_medium = [], []
    for label, r, apc, bpc, integral in batch():
        for speed, name in ((0, "medium"), (1, "fast")):
            tcl = calc_tcl(apc, THETA, integral, speed)
            pid_nonint = settings_design(apc, bpc, THETA, integral, tcl, 1.0)[0]
            pid_int = form_switch(pid_nonint, "nonint")
            iae_cells = []
            for block, Type in BLOCKS:
                res = pidTuning(apc, bpc, [], [], THETA, integral, 1.0, tcl, 100.0, 100.0, block, False)
                sim = load_iae(apc, bpc, integral, pid_int, Type) if res["msg"] == "OK" else None
                flag = sim is not None and abs(sim[1] - pid_int[1] / pid_int[0]) > 0.01 * pid_int[1] / pid_int[0]
                iae_cells.append(iae_text(sim) + ("*" if flag else " "))
                if res["msg"] != "OK":
                    failures.append(f"{label} T/theta={r} {name} {block}: {res['msg']}")
            ms_int, ms_nonint = ms(apc, bpc, integral, pid_int), ms(apc, bpc, integral, pid_int, False)
            if speed == 0:
                ms_medium.append(ms_int)
                if ms_int > MS_BAR:
                    failures.append(f"{label} T/theta={r} medium: Ms {ms_int:.2f} above {MS_BAR}")
            refs = []
            for tc in (None, tcl):
                pi = simc(label, r, integral, tc)
                sim = load_iae(apc, bpc, integral, pi, "Int A")
                refs.append(f"{ms(apc, bpc, integral, pi):>11.2f} {iae_text(sim, 8)}")
            K, Ti, Td = pid_nonint
            print(f"{label:>12} {r:>5g} {name:>6} {tcl:>7.1f} {K:>8.4f} {Ti:>8.1f} {Td:>7.2f} {ms_int:>7.2f} "
                  f"{ms_nonint:>7.2f} " + "".join(iae_cells) + f"{pid_int[1] / pid_int[0]:>9.4g}  "
                  + " ".join(refs))
    print(f"\nMs at medium speed (Int A law): {min(ms_medium):.2f} to {max(ms_medium):.2f}; bar: every block \"OK\" "
          f"and Ms <= {MS_BAR} at medium")
    print("\n".join(failures) if failures else "no shortfalls")


if __name__ == "__main__":
    main()
