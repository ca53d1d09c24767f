"""Write the CSV test files that the script modes of the identification tools read.

    /usr/bin/python3 examples/make_data.py [directory]      (default: examples/data)

Every file holds three inputs (OP-like binary test signals around an operating level) and one output in
four comma-separated columns (two outputs in deadtime_est_test.csv), simulated from known plants with a
seeded generator, so the files are the same at every run.  The script modes read their file from the working directory:

    treat_loop_test.csv   header line; first-order-plus-dead-time loop with offsets and measurement noise
    lsqfft_test.csv       header line; second-order ARX, delays 5, 3, 3, small equation noise
    lsqfft_seg_test.csv   no header;   first-order processes, delays 4, 4, 4, small equation noise
    lsqfft_tri_test.csv   header line; second-order ARX, delays 5, 3, 3, small equation noise
    deadtime_est_test.csv header u1,u2,u3,y1,y2; two outputs of first-order responses to all three
                          inputs, behind dead times of 6 and 10 samples, with measurement noise
    plantmodel_test.csv   no header;   3000 rows, two outputs summing first-order lags of the three
                          inputs (PLANTMODEL_PLANT), delayed 2 and 4 samples, 1 % measurement noise
    outerr_fit_test.csv   no header;   output-error plant on u1 (y = B/A u1(t - 5) + e, A of order 3,
                          A = [1, -1.9, 1.2, -0.252], B = [0.1, 0.05]), u1 at rest for 20 samples,
                          small white output noise
    loopmodel_test.csv    no header;   one loop: OP, SP, a spare column, PV; OP 50 +- 5 (a binary signal
                          after 200 samples at rest), PV = 120 + 2 e^-5s / (10 s + 1) OP under a
                          zero-order hold at T = 1, measurement noise 0.1
    demo_loop.csv         header op,pv; the demonstration's loop (TUNING_LOOPS): OP 50 +- 5 (a binary
                          signal after 200 samples at rest), PV = 1.5 e^-6s / ((20 s + 1)(5 s + 1)) OP
                          under a zero-order hold at T = 1, 3000 samples, noise 1 % of the PV's spread
    demo_level.csv        header op,pv; the demonstration's level: PV = 0.05 e^-4s / (s (5 s + 1)) OP,
                          otherwise as demo_loop.csv
"""
import pathlib
import sys

import numpy as np
from scipy.signal import cont2discrete, lfilter

HEADER = "u1,u2,u3,y"


def binary_signal(rng, N, min_hold, levels=(-1.0, 1.0)):
    """A random binary test signal that holds each level for at least `min_hold` samples."""
    out = np.empty(N)
    t, level = 0, rng.integers(2)
    while t < N:
        hold = min_hold + rng.integers(3 * min_hold)
        out[t : t + hold] = levels[level]
        t += hold
        level = 1 - level
    return out


def delayed(u, d):
    return np.concatenate([np.zeros(d), u[: len(u) - d]])


def arx(rng, U, A, B, delays, noise):
    """A y = sum_k B_k u_k(t - d_k) + e, from rest."""
    e = noise * rng.standard_normal(len(U))
    y = lfilter([1.0], A, e)
    for k, d in enumerate(delays):
        y += lfilter(B[k], A, delayed(U[:, k], d))
    return y


def inputs(rng, N, hold=(6, 9, 12)):
    return np.column_stack([binary_signal(rng, N, h) for h in hold])


def loop_data(rng, N=1000):
    """A loop around an operating point: OPs near 40 to 60 %, PV near 120 units, filtered noise."""
    U = inputs(rng, N) * [5.0, 3.0, 2.0] + [50.0, 40.0, 60.0]
    a = np.exp(-1.0 / 15.0)  # time constant 15 samples, gains 1.2, -0.6, 0.4, dead times 4, 2, 6
    y = np.zeros(N)
    for k, (K, d) in enumerate([(1.2, 4), (-0.6, 2), (0.4, 6)]):
        u = U[:, k] - U[0, k]
        y += lfilter([0.0, K * (1 - a)], [1.0, -a], delayed(u, d))
    y += 120.0 + lfilter([0.2], [1.0, -0.9], 0.3 * rng.standard_normal(N))
    return U, y


def second_order_data(rng, N):
    A = [1.0, -1.3, 0.42]
    B = [[0.5, 0.2, 0.0], [-0.3, 0.1, 0.0], [0.25, 0.05, 0.0]]
    U = inputs(rng, N)
    return U, arx(rng, U, A, B, [5, 3, 3], 0.01)


def first_order_data(rng, N):
    a = np.exp(-1.0 / 10.0)
    A = [1.0, -a]
    B = [[0.0, 2.0 * (1 - a)], [0.0, -1.0 * (1 - a)], [0.0, 0.5 * (1 - a)]]
    U = inputs(rng, N)
    return U, arx(rng, U, A, B, [4, 4, 4], 0.01)


def lags(U, d, tau, gains):
    """The sum of first-order lags (time constant tau samples, static gains `gains`) of the columns of U,
    all behind d samples of dead time (the lag of the first numerator coefficient)."""
    a = np.exp(-1.0 / tau)
    return sum(lfilter([K * (1 - a)], [1.0, -a], delayed(U[:, k], d)) for k, K in enumerate(gains))


def dead_time_data(rng, N=2000):
    """Two outputs, each the sum of first-order responses to the three inputs behind one dead time (the lag
    of the first numerator coefficient): 6 samples for y1, 10 for y2; measurement noise on both."""
    U = inputs(rng, N, hold=(2, 3, 4))
    outputs = [lags(U, d, tau, gains) for d, tau, gains in [(6, 12.0, (1.0, -0.7, 0.5)), (10, 20.0, (0.6, 0.8, -0.4))]]
    return U, np.column_stack([y + 0.05 * rng.standard_normal(N) for y in outputs])


def output_error_data(rng, N):
    A = [1.0, -1.9, 1.2, -0.252]  # poles 0.7 and a double 0.6; static gain 0.15 / 0.048
    B = [0.1, 0.05]
    U = inputs(rng, N)
    U[:20, 0] = 0.0  # the test starts at rest, as the fit's simulation assumes
    y = lfilter(B, A, delayed(U[:, 0], 5)) + 0.01 * rng.standard_normal(N)
    return U, y


# The plant of plantmodel_test.csv: per output its dead time, time constant (samples) and the static
# gains from the three inputs.
PLANTMODEL_PLANT = [(2, 10.0, (1.0, -0.5, 0.8)), (4, 20.0, (0.6, 1.2, -0.4))]


def plantmodel_data(rng, N=3000):
    """Two outputs, each the sum of first-order lags of the three binary inputs behind its dead time (the lag
    of the first numerator coefficient), with measurement noise of 1 % of the output's deviation."""
    U = inputs(rng, N, hold=(4, 6, 8))
    outputs = [lags(U, d, tau, gains) for d, tau, gains in PLANTMODEL_PLANT]
    return U, np.column_stack([y + 0.01 * np.std(y) * rng.standard_normal(N) for y in outputs])


LOOP_PLANT = {"gain": 2.0, "time constant": 10.0, "dead time": 5.0}  # loopmodel_test.csv, T = 1


def loop_model_data(rng, N=2000, rest=200):
    """OP, SP and a spare column, and the PV of the plant LOOP_PLANT."""
    op = np.full(N, 50.0)
    op[rest:] = 50.0 + 5.0 * binary_signal(rng, N - rest, 10)
    a = np.exp(-1.0 / LOOP_PLANT["time constant"])
    b = LOOP_PLANT["gain"] * (1 - a)  # the hold's sample, then the dead time
    pv = 120.0 + lfilter([0.0, b], [1.0, -a], delayed(op - 50.0, int(LOOP_PLANT["dead time"])))
    return np.column_stack([op, np.full(N, 120.0), np.zeros(N)]), pv + 0.1 * rng.standard_normal(N)


# The demonstration's loops (examples/demo.py): the plant as a numerator and denominator in s (an
# integrating one with its integrator), its dead time in time units and the binary OP's shortest hold.
TUNING_LOOPS = {
    "demo_loop.csv": {"name": "self-regulating loop", "num": [1.5], "den": [100.0, 25.0, 1.0], "dead time": 6,
                      "integrating": False, "hold": 15},
    "demo_level.csv": {"name": "level", "num": [0.05], "den": [5.0, 1.0, 0.0], "dead time": 4,
                       "integrating": True, "hold": 5},
}
TUNING_TS = 1.0


def tuning_loop_data(rng, plant, N=3000, rest=200, Ts=TUNING_TS):
    """OP and PV of a plant given as in TUNING_LOOPS: the plant under a zero-order hold at Ts, its dead
    time a whole number of samples, measurement noise of 1 % of the noise-free PV's spread."""
    op = np.full(N, 50.0)
    op[rest:] = 50.0 + 5.0 * binary_signal(rng, N - rest, plant["hold"])
    numd, dend, _ = cont2discrete((plant["num"], plant["den"]), Ts, "zoh")
    d = int(round(plant["dead time"] / Ts))
    pv = lfilter(np.atleast_2d(numd)[0], dend, delayed(op - 50.0, d))
    return op, 80.0 + pv + 0.01 * np.std(pv) * rng.standard_normal(N)


def write(path, U, y, header):
    np.savetxt(path, np.column_stack([U, y]), fmt="%.6f", delimiter=",", header=header or "", comments="")
    if not header:  # savetxt writes an empty first line for an empty header
        path.write_text(path.read_text().lstrip("\n"))


def write_all(directory):
    """Write the files into `directory`; returns their paths."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    files = {
        "treat_loop_test.csv": (loop_data(np.random.default_rng(101)), HEADER),
        "lsqfft_test.csv": (second_order_data(np.random.default_rng(202), 1000), HEADER),
        "lsqfft_seg_test.csv": (first_order_data(np.random.default_rng(303), 1200), None),
        "lsqfft_tri_test.csv": (second_order_data(np.random.default_rng(404), 1000), HEADER),
        "deadtime_est_test.csv": (dead_time_data(np.random.default_rng(505)), "u1,u2,u3,y1,y2"),
        "plantmodel_test.csv": (plantmodel_data(np.random.default_rng(707)), None),
        "outerr_fit_test.csv": (output_error_data(np.random.default_rng(606), 1500), None),
        "loopmodel_test.csv": (loop_model_data(np.random.default_rng(808)), None),
    }
    for seed, (name, plant) in enumerate(TUNING_LOOPS.items(), 909):
        files[name] = (tuning_loop_data(np.random.default_rng(seed), plant), "op,pv")
    paths = []
    for name, ((U, y), header) in files.items():
        write(directory / name, U, y, header)
        paths.append(directory / name)
    return paths


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent / "data"
    for p in write_all(target):
        print(p)
