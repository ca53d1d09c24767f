"""Demonstration on bundled data: identify simulated loops and tune a PI loop.

    make demo        (or: .venv/bin/python examples/demo.py)

The data are made by examples/make_data.py (seeded simulations of known plants) into
examples/data; the script modes of the modules that read them run there first.
"""
import os
import runpy
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
SCRIPT_MODES = [
    "velmorapid.tools.segment_pick",
    "velmorapid.tools.treat_loop",
    "velmorapid.tools.lsqfft",
    "velmorapid.tools.lsqfft_seg",
    "velmorapid.tools.lsqfft_tri",
    "velmorapid.tools.plantmodel",
]


def script_modes():
    for name in SCRIPT_MODES:
        print(f"== python -m {name}")
        sys.stdout.flush()
        runpy.run_module(name, run_name="__main__", alter_sys=True)


def identification():
    """Three ARX models from the segments of a record whose plant is known."""
    from velmorapid.mv_screen import mv_screen
    from velmorapid.tools.lsqfft_tri import lsqfft_tri
    from velmorapid.tools.segment_pick import segment_pick
    from vqcommon.utilities import misosim

    data = np.loadtxt("lsqfft_tri_test.csv", delimiter=",", skiprows=1)
    U, Y = data[:, :3], data[:, 3:]
    print("== identification: second-order plant, three inputs, dead times 5, 3, 3 samples")
    const, corr = mv_screen(U)
    print(f"   screening of the inputs: constant {const}, fully correlated {corr}")
    SlIndk, SlSampk = segment_pick([[[420, 520], [-1, -1]]], 0, len(Y))
    print(f"   samples 420..520 excluded, segments used: {SlIndk.tolist()}")
    A1, B1, A2, B2, A3, B3 = lsqfft_tri(U, Y, SlIndk, 2, 3, 8, [5, 3, 3])
    A_true = np.array([1.0, -1.3, 0.42])
    B_true = np.array([[0.5, 0.2, 0.0], [-0.3, 0.1, 0.0], [0.25, 0.05, 0.0]])
    steps = np.ones((60, 1))
    plant = [misosim(A_true, B_true[k:k + 1], steps)[:, 0] for k in range(3)]
    print(f"   static gains of the plant: {np.round(B_true.sum(axis=1) / A_true.sum(), 3).tolist()}")
    for order, (A, B) in zip((2, 3, 8), ((A1, B1), (A2, B2), (A3, B3))):
        gains = B.sum(axis=1) / A.sum()
        errors = [np.abs(misosim(A, B[k:k + 1], steps)[:, 0] - plant[k]).max() / abs(plant[k][-1])
                  for k in range(3)]
        print(f"   order {order}: static gains {np.round(gains, 3).tolist()}, "
              f"largest step-response error {100 * max(errors):.1f} % of the gain")


def multivariable():
    """The model of a record with two outputs and three inputs, its grades and static gains."""
    import make_data
    from velmorapid.tools.plantmodel import plantmodel
    from vqcommon.utilities import d_gain

    data = np.loadtxt("plantmodel_test.csv", delimiter=",")
    U, Y = data[:, :3], data[:, 3:5]
    Delay = np.array([[d] * 3 for d, _, _ in make_data.PLANTMODEL_PLANT])
    print("== multivariable identification: two outputs of first-order lags, three inputs")
    A, B, C, D, ORDS, Grade, Gh, BND, w, MeanU, STDu, MeanY, STDy = plantmodel(
        U, Y, Delay, [[[-1, -1]], [[-1, -1]]], [0, 0])
    gains = d_gain(A, B, C, D)
    for k, (d, tau, plant) in enumerate(make_data.PLANTMODEL_PLANT):
        print(f"   CV {k} (dead time {d}, time constant {tau:g}): block order {ORDS[k]}, grades "
              f"{''.join(Grade[k])}, static gains {np.round(gains[k], 3).tolist()} (plant {list(plant)})")


def loop_identification(plant):
    """One loop identified end to end (the script mode's call of loopmodel), beside its plant."""
    from velmorapid.loopmodel import loopmodel

    data = np.loadtxt("loopmodel_test.csv", delimiter=",")
    r = loopmodel(data[:, 0:1], data[:, 3:4], -1, [0], [[[100, 200], [700, 800]]], 1)
    Apc, Bpc, Delayc, Grade, Yerror, Message = r[0], r[1], r[2], r[6], r[11], r[19]
    print(f"== loopmodel on loopmodel_test.csv (dead time searched): {Message}, grade {Grade}")
    print(f"   plant: gain {plant['gain']:.3f}, time constant {plant['time constant']:.2f}, "
          f"dead time {plant['dead time']:g}")
    print(f"   model: gain {Bpc[-1]:.3f}, denominator {np.round(Apc, 2).tolist()}, dead time {Delayc:g}, "
          f"fit error {Yerror:.2f} %")


def tuning():
    """A PI loop on 2 e^{-3s} / (10 s + 1), tuned by the lambda rule, simulated by loopsim."""
    from velmorapid.loopsim import loopsim

    Kp, tau, theta, Ts = 2.0, 10.0, 3.0, 1.0
    lam = tau
    K, Ti = tau / (Kp * (lam + theta)), tau
    w = np.logspace(-3, np.log10(np.pi), 75)
    BND = np.full(75, 0.2 * Kp)
    print(f"== tuning: PI on {Kp} e^(-{theta}s)/({tau}s + 1), K = {K:.3f}, Ti = {Ti:g}")
    for Type in ("Nonint A", "Nonint B", "Fox Nonint"):
        Ysp, Usp, Yld, Uld, Robust, Message = loopsim([tau, 1.0], [0.0, Kp], theta, BND, 0,
                                                       [K, Ti, 0.0], Type, Ts, w, 1.0)
        print(f"   {Type:<11} {Message}: set point: PV ends {Ysp[-1]:.4f}, overshoot "
              f"{max(Ysp.max() - 1, 0):.3f}, OP ends {Usp[-1]:.4f}; load: peak PV {Yld.max():.3f}, "
              f"max robustness {Robust.max():.3f}")


if __name__ == "__main__":
    sys.path.insert(0, HERE)
    import make_data

    make_data.write_all(DATA)
    os.chdir(DATA)
    script_modes()
    identification()
    multivariable()
    loop_identification(make_data.LOOP_PLANT)
    tuning()
