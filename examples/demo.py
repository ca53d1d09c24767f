"""Demonstration: identify two simulated loops from their logged OP and PV, and tune them for DCS blocks.

    make demo        (or: .venv/bin/python examples/demo.py)

The main job is the front door's two roads on loops made by examples/make_data.py (seeded simulations of
known plants, into examples/data): a self-regulating loop 1.5 e^-6s / ((20 s + 1)(5 s + 1)) and a level
0.05 e^-4s / (s (5 s + 1)), 3000 samples at Ts 1 of a binary OP with 1 % noise.  For each loop: identify
with the dead time searched (model, grade, fit error, error bound), calc_tcl at three speeds, and pidTuning
at the medium speed for four DCS blocks (the block's settings and the predicted closed loop).  The plot,
examples/data/demo_tuning.png, shows per loop the model's step response beside the plant's, its frequency
response with the error bound, and the closed-loop responses; it needs Debian's python3-matplotlib.

After it, under its own heading, the script modes of the identification tools and a few single routines
run on the same data files.
"""
import os
import subprocess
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


# --- the main job: identify and tune -----------------------------------------------------------

BLOCKS = ["Interacting A", "Non-interacting A", "Honeywell non-int A", "Foxboro int"]
SPEEDS = [(1, "fast"), (0, "medium"), (-1, "slow")]


def polynomial(coefficients, var="s"):
    """A row in descending powers of `var` as text, zero terms left out."""
    n = len(coefficients) - 1
    terms = []
    for k, c in enumerate(coefficients):
        if c == 0:
            continue
        power = n - k
        terms.append(f"{c:.4g}" + ("" if power == 0 else f" {var}" if power == 1 else f" {var}^{power}"))
    return " + ".join(terms).replace("+ -", "- ") or "0"


def model_text(apc, bpc, delay, integral):
    num, den = polynomial(bpc), polynomial(apc)
    num = f"({num})" if "s" in num else num
    den = f"s ({den})" if integral else f"({den})" if "s" in den else den
    return f"{num} e^-{delay:g}s / " + (f"({den})" if integral else den)


def plant_text(plant):
    den = plant["den"][:-1] if plant["integrating"] else plant["den"]
    return model_text(den, plant["num"], plant["dead time"], plant["integrating"])


def plant_step(plant, n, Ts):
    """The plant's step response under the zero-order hold (integrator excluded, as the model's)."""
    from scipy.signal import cont2discrete, lfilter

    den = plant["den"][:-1] if plant["integrating"] else plant["den"]
    numd, dend, _ = cont2discrete((plant["num"], den), Ts, "zoh")
    d = int(round(plant["dead time"] / Ts))
    return lfilter(np.atleast_2d(numd)[0], dend, np.r_[np.zeros(d), np.ones(n - d)]), (numd, dend)


def settling_time(y, Ts, band=0.02):
    """Time after which the set-point response stays within `band` of 1 (None: not within the window)."""
    outside = np.flatnonzero(np.abs(np.asarray(y) - 1.0) > band)
    if len(outside) and outside[-1] == len(y) - 1:
        return None
    return Ts * (outside[-1] + 1 if len(outside) else 0)


def identify_and_tune(name, plant, data_file):
    from velmorapid.tuning_facade import calc_tcl, identify, pidTuning

    data = np.loadtxt(data_file, delimiter=",", skiprows=1)
    op, pv = data[:, 0], data[:, 1]
    Ts = make_data.TUNING_TS
    integral = int(plant["integrating"])
    print(f"== {name} ({data_file}: {len(op)} samples at Ts {Ts:g}); plant {plant_text(plant)}")
    r = identify(op, pv, [[-1, -1]], integral, -1, Ts, 0)
    print(f"   identify, dead time searched: {r['msg']}, grade {r['grade']}, fit error {r['error']:.2f} %")
    if r["msg"] != "OK":
        return None
    gain = r["bpc"][-1]
    frq, bnd, w = np.array(r["frq"]), np.array(r["bnd"]), np.array(r["w"])
    beyond = np.flatnonzero(bnd >= frq)
    trusted = f"bound below the response up to w = {w[beyond[0]]:.3g} rad/sample" if len(beyond) else \
        "bound below the response at every frequency"
    print(f"   model {model_text(r['apc'], r['bpc'], r['delay'], integral)}")
    print(f"   error bound at the lowest frequency {bnd[0]:.3g} ({100 * bnd[0] / abs(gain):.2g} % of the gain), "
          f"largest {bnd.max():.3g}; {trusted}")
    tcls = {label: calc_tcl(r["apc"], r["delay"], r["integral"], speed) for speed, label in SPEEDS}
    print("   Tcl: " + ", ".join(f"{label} {tcl:.1f}" for label, tcl in tcls.items()) + " (time units)")
    tcl = tcls["medium"]
    print(f"   pidTuning at the medium Tcl {tcl:.1f}:")
    print(f"     {'block':<20} {'settings':<46} {'overshoot':>9} {'settling':>9} {'load peak':>9} "
          f"{'load IAE':>9} {'robust':>7}")
    tunings = {}
    for block in BLOCKS:
        t = pidTuning(r["apc"], r["bpc"], r["bnd"], r["w"], r["delay"], r["integral"], r["sampletime"], tcl,
                      100.0, 100.0, block, False)
        if t["msg"] != "OK":
            print(f"     {block:<20} {t['msg']}")
            continue
        tunings[block] = t
        settings = f"{t['pname']} {t['p']}, {t['iname']} {t['i']}, {t['dname']} {t['d']}"
        ysp, yld = np.array(t["newres"]), np.array(t["newloadres"])
        settle = settling_time(ysp, Ts)
        settle = f"{settle:g}" if settle is not None else f">{len(ysp) * Ts:g}"
        print(f"     {block:<20} {settings:<46} {100 * max(ysp.max() - 1, 0):>8.1f}% {settle:>9} "
              f"{np.abs(yld).max():>9.3f} {Ts * np.abs(yld).sum():>9.1f} {np.nanmax(t['robust']):>7.3f}")
    return r, tunings


def plot(results, path):
    try:
        import matplotlib
    except ImportError:
        print("== no plot: matplotlib is not installed (Debian's python3-matplotlib)")
        return
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from scipy.signal import freqz

    Ts = make_data.TUNING_TS
    fig, axes = plt.subplots(len(results), 3, figsize=(15, 4.2 * len(results)), squeeze=False)
    for row, (name, plant, r, tunings) in zip(axes, results):
        stp = np.array(r["stp"])
        n = min(len(stp), int(8 * r["apc"][-2] + 2 * r["delay"]) + 20)  # about 8 lags after the dead time
        step, (numd, dend) = plant_step(plant, len(stp), Ts)
        t = Ts * np.arange(n)
        ax = row[0]
        ax.plot(t, step[:n], "k", lw=2.5, alpha=0.35, label="plant")
        ax.plot(t, stp[:n], "C0", label="model")
        excluded = " (integrator excluded)" if plant["integrating"] else ""
        ax.set(title=f"{name}: step response{excluded}", xlabel="time")
        ax.legend()
        ax = row[1]
        w, frq, bnd = np.array(r["w"]), np.array(r["frq"]), np.array(r["bnd"])
        _, h = freqz(np.atleast_2d(numd)[0], dend, worN=w)
        ax.fill_between(w, np.maximum(frq - bnd, 1e-3 * frq.min()), frq + bnd, color="C0", alpha=0.2,
                        label="model +- bound")
        ax.loglog(w, np.abs(h), "k", lw=2.5, alpha=0.35, label="plant")
        ax.loglog(w, frq, "C0", label="identified model")
        ax.set(title=f"{name}: frequency response{excluded}", xlabel="w [rad/sample]", ylabel="magnitude",
               ylim=(min(np.abs(h).min(), frq.min()) / 5, 2 * (frq + bnd).max()))
        ax.legend()
        ax = row[2]
        for k, (block, tr) in enumerate(tunings.items()):
            t = Ts * np.arange(len(tr["newres"]))
            ax.plot(t, tr["newres"], f"C{k}", label=f"{block}: set point")
            last = k == len(tunings) - 1
            ax.plot(t, tr["newloadres"], f"C{k}", ls="--", label="load step (dashed)" if last else None)
        ax.axhline(1.0, color="k", lw=0.5)
        ax.set(title=f"{name}: closed loop at the medium Tcl", xlabel="time")
        ax.legend(fontsize="small")
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)
    print(f"== plot: {path}")


def main_job():
    results = []
    for name, plant in make_data.TUNING_LOOPS.items():
        out = identify_and_tune(plant["name"], plant, name)
        if out is not None:
            results.append((plant["name"], plant, *out))
    plot(results, os.path.join(DATA, "demo_tuning.png"))


# --- further: the script modes and single routines ---------------------------------------------

def script_modes():
    for name in SCRIPT_MODES:
        print(f"== python -m {name}")
        sys.stdout.flush()
        subprocess.run([sys.executable, "-m", name], check=True)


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
    os.chdir(DATA)  # every call of the front door records under the working directory
    main_job()
    print()
    print("==== further demonstrations: the script modes of the identification tools, single routines")
    script_modes()
    identification()
    multivariable()
    loop_identification(make_data.LOOP_PLANT)
    tuning()
