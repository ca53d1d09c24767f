"""The front door, stage by stage; pidTuning beside the same road in NumPy/SciPy.

    .venv/bin/python bench/bench_front_door.py

identify on 10,000 samples of the demonstration's self-regulating loop (1.5 e^-6s / ((20 s + 1)
(5 s + 1)), Ts 1, binary OP, 1 % noise; examples/make_data.py) and of its level (0.05 e^-4s /
(s (5 s + 1))), handed over as lists as a host reading JSON would, the dead time searched and
given.  identify reads loopmodel from its module at call time, and loopmodel reads its callees
from its own: each is wrapped by a timer (the screening mv_screen and segment_pick, deadtime_est,
plantmodel, reduce_ct, and the helpers of the model forms and simulations, c2dm2, misofrq,
hipass, add_dly, dsssim), and so is the call recorder's record_function.  Wrapped, loopmodel
calls them through the host instead of directly, which adds the array conversions to their
times.  What remains of loopmodel is its own work (the model forms, fit errors, the cut to the
grid); what remains of the call, the front door's (the conversion of the samples to columns and
of the results to lists).  Printed: time per stage with the record written and with a recorder
that writes nothing, the plain call's median beside the target of 100 ms.

pidTuning on the model that identification gives of the demonstration's loop from 10,000
samples (gain 1.5, lags 20 and 5, dead time 6, Ts 1, a bound on 75 frequencies), at the medium
Tcl, for a one- and a two-degree-of-freedom block.  Each collaborator that pidTuning reads at
call time (DcsForms and its two methods, settings_design, form_switch, loopsim) is wrapped by a
timer, and so is the call recorder's record_function, so that the two record writes of every
call are counted apart from the routines that make them; what remains is the front door's own
work (with the timers' own overhead, about a microsecond each).  The stages are timed once with
the records written and once with a recorder that writes nothing: the writes (pickle and MAT
file) also cool the caches for the stages that follow them.

The NumPy/SciPy road does the same: the block's type and texts from the plain-Python DcsForms
(tests/dcs_forms_oracle.py), the rule in NumPy (tests/multiloop_oracle.py), the conversion to
the interacting form, the loop by cont2discrete and lfilter (tests/loop_oracle.py), the same
two record writes (pickle and scipy.io.savemat) and the same dictionary.  Printed: time per
stage, both totals, their ratio with and without the record writes, and the largest difference
of the responses relative to their size.
"""
import os
import pathlib
import pickle
import sys
import tempfile
import time
from collections import defaultdict

import numpy as np
from scipy.io import savemat

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
import make_data  # noqa: E402
import velmorapid  # noqa: E402
import velmorapid.call_recorder as call_recorder  # noqa: E402
import velmorapid.loopmodel as lm  # noqa: E402
import velmorapid.tuning_facade as tf  # noqa: E402
from tests.dcs_forms_oracle import Forms  # noqa: E402
from tests.loop_oracle import UNSTABLE, controller, loop_reference, unstable  # noqa: E402
from tests.multiloop_oracle import interacting  # noqa: E402
from tests.multiloop_oracle import reference as rule  # noqa: E402
from timing import best_of, median_of  # noqa: E402

# The demonstration's loop as identification reports it: rows in s, integrator excluded.
MODEL = dict(apc=[100.0, 25.0, 1.0], bpc=[0.0, 0.0, 1.5], bnd=np.linspace(0.05, 0.5, 75).tolist(),
             w=np.logspace(-3, np.log10(np.pi), 75).tolist(), delay=6, integral=0, sampletime=1)
BLOCKS = ["Non-interacting A", "Foxboro int"]
RESPONSES = ["usp", "uld", "robust", "newloadres", "newres"]


class Stages:
    """Exclusive time per stage: a wrapped call's time less that of the wrapped calls inside it."""

    def __init__(self):
        self.time, self.calls, self.inside = defaultdict(float), defaultdict(int), []

    def wrap(self, name, fn):
        def timed(*args, **kwargs):
            self.inside.append(0.0)
            t0 = time.perf_counter()
            try:
                return fn(*args, **kwargs)
            finally:
                dt = time.perf_counter() - t0
                self.time[name] += dt - self.inside.pop()
                self.calls[name] += 1
                if self.inside:
                    self.inside[-1] += dt
        return timed


def timed_calls(call, reps, stages, wrapped, write_records=True):
    """Mean time per call of each stage and of the whole call, with the module attributes of
    `wrapped` ((module, name) -> the stand-in of the original) put in place and the recorder
    wrapped; without write_records the recorder is a stub that writes nothing."""
    saved = {key: getattr(*key) for key in wrapped}
    saved_record = call_recorder.record_function
    record = saved_record if write_records else lambda *args, **kwargs: None
    for (module, name), stand_in in wrapped.items():
        setattr(module, name, stand_in(saved[module, name]))
    call_recorder.record_function = stages.wrap("record writes", record)
    try:
        t0 = time.perf_counter()
        for _ in range(reps):
            result = call()
        total = (time.perf_counter() - t0) / reps
    finally:
        for (module, name), fn in saved.items():
            setattr(module, name, fn)
        call_recorder.record_function = saved_record
    return {name: t / reps for name, t in stages.time.items()}, total, result


def timed_pid_tuning(args, reps, write_records=True):
    stages = Stages()

    def forms(cls):
        def made():
            f = cls()
            f.get_controller_type = stages.wrap("DcsForms", f.get_controller_type)  # the instance's own attributes
            f.calculate = stages.wrap("DcsForms", f.calculate)
            return f
        return stages.wrap("DcsForms", made)

    wrapped = {(tf, "DcsForms"): forms}
    for name in ("settings_design", "form_switch", "loopsim"):
        wrapped[tf, name] = lambda fn, name=name: stages.wrap(name, fn)
    return timed_calls(lambda: tf.pidTuning(*args), reps, stages, wrapped, write_records)


# --- identify ----------------------------------------------------------------------------------

IDENTIFY_STAGES = {"screening": ("mv_screen", "segment_pick"), "deadtime_est": ("deadtime_est",),
                   "plantmodel": ("plantmodel",), "reduce_ct": ("reduce_ct",),
                   "forms and simulations": ("c2dm2", "misofrq", "hipass", "add_dly", "dsssim")}
IDENTIFY_N = 10_000
IDENTIFY_TARGET_MS = 100.0


def timed_identify(args, reps, write_records=True):
    stages = Stages()
    wrapped = {(tf, "loopmodel"): lambda fn: stages.wrap("loopmodel (own work)", fn)}
    for stage, names in IDENTIFY_STAGES.items():
        for name in names:
            wrapped[lm, name] = lambda fn, stage=stage: stages.wrap(stage, fn)
    return timed_calls(lambda: tf.identify(*args), reps, stages, wrapped, write_records)


def bench_identify():
    reps = 20
    names = list(IDENTIFY_STAGES) + ["loopmodel (own work)", "record writes"]
    for seed, (file_name, plant) in enumerate(make_data.TUNING_LOOPS.items(), 909):
        op, pv = make_data.tuning_loop_data(np.random.default_rng(seed), plant, N=IDENTIFY_N)
        op, pv = op.tolist(), pv.tolist()
        for delay in (-1, plant["dead time"]):
            args = (op, pv, [[-1, -1]], int(plant["integrating"]), delay, 1, 0)
            tf.identify(*args)  # warm up
            recorded, total, r = timed_identify(args, reps)
            bare, total_bare, _ = timed_identify(args, reps, write_records=False)
            plain, _ = median_of(lambda: tf.identify(*args), 2 * reps)
            print(f"identify, {plant['name']}, {IDENTIFY_N} samples, dead time "
                  f"{'searched' if delay < 0 else f'given ({delay})'}: msg {r['msg']!r}, grade {r['grade']}, "
                  f"apc {np.round(r['apc'], 3).tolist()}, bpc {np.round(r['bpc'], 4).tolist()}, delay {r['delay']}")
            print(f"  {'stage [ms per call]':<24} {'recording':>10} {'share':>6} {'stubbed':>9}")
            for name in names:
                t, t_bare = recorded.get(name, 0.0), bare.get(name, 0.0)  # no search with the dead time given
                print(f"  {name:<24} {1e3 * t:>10.2f} {t / total:>6.1%} {1e3 * t_bare:>9.2f}")
            own, own_bare = total - sum(recorded.values()), total_bare - sum(bare.values())
            print(f"  {'front door (own work)':<24} {1e3 * own:>10.2f} {own / total:>6.1%} {1e3 * own_bare:>9.2f}")
            print(f"  {'total (timed)':<24} {1e3 * total:>10.2f} {'':>6} {1e3 * total_bare:>9.2f}")
            print(f"  plain call (median of {2 * reps}): {1e3 * plain:.1f} ms; target {IDENTIFY_TARGET_MS:g} ms: "
                  f"{'met' if 1e3 * plain < IDENTIFY_TARGET_MS else 'NOT met'}")


# --- the same road in NumPy/SciPy --------------------------------------------------------------

def write_record(module, function, parameters):
    details = {"module": module.__name__.rsplit(".", 1)[-1], "version": velmorapid.__version__,
               "file_name": module.__file__, "function_name": function, "parameters": parameters}
    os.makedirs(os.path.join("export", "debug"), exist_ok=True)
    with open(os.path.join("export", "debug", f"p_{function}.pkl"), "wb") as f:
        pickle.dump(details, f)
    savemat(os.path.join("export", "debug", f"m_{function}.mat"), parameters, format="5")


def rule_rows(apc, bpc):
    Ac, Bc = np.zeros(3), np.zeros(3)
    Ac[:len(apc)] = apc
    if len(bpc) == 3:
        Bc[:] = bpc
    else:
        Bc[len(apc) - len(bpc):len(apc)] = bpc
    return Ac, Bc


def numpy_road(apc, bpc, bnd, w, delay, integral, sampletime, tcl, oprange, sprange, dcstype, piOnly, records=True):
    forms = Forms()
    Type = forms.get_controller_type(dcstype)
    if not w or not bnd:
        bnd, w = [0.0] * 75, np.linspace(0.0, np.pi, 75).tolist()
    if records:
        write_record(velmorapid.settings_design, "settings_design",
                     {"Apc": apc, "Bpc": bpc, "Delayc": delay, "CV_INT": integral, "Tcl": tcl, "Ts": sampletime})
    sp = rule(*rule_rows(apc, bpc), delay, integral, tcl)[0]
    pid = interacting(*sp)
    pid_ret = forms.calculate(dcstype, *pid, *sp, oprange, sprange, piOnly, "sec")
    if records:
        write_record(velmorapid.loopsim, "loopsim",
                     {"Apc": apc, "Bpc": bpc, "Delay": delay, "BND": bnd, "INT": integral, "PID": pid, "Type": Type,
                      "Ts": sampletime, "w": w, "SPLLAG": 0.5})
    Ysp, Usp, Yld, Uld, Robust = loop_reference(apc, bpc, int(delay // sampletime), integral,
                                                controller(*pid, Type, 0.5), sampletime, np.asarray(w),
                                                np.asarray(bnd))
    if unstable(Ysp) or unstable(Yld):
        return {"msg": UNSTABLE}
    n = int(min(15 * tcl, 1000))
    r = {"msg": "OK", "usp": Usp[:n].tolist(), "uld": Uld[:n].tolist(), "robust": Robust.tolist(),
         "newloadres": Yld[:n].tolist(), "newres": Ysp[:n].tolist(), "p": pid_ret["pv"], "i": pid_ret["iv"],
         "d": pid_ret["dv"], "pname": pid_ret["pname"], "iname": pid_ret["iname"], "dname": pid_ret["dname"],
         "latex": pid_ret["latex"]}
    r.update(pid_ret)
    return r


def largest_difference(ours, theirs):
    assert list(ours) == list(theirs) and all(ours[k] == theirs[k] for k in ours if k not in RESPONSES)
    return max(np.abs(np.subtract(ours[k], theirs[k])).max() / np.abs(theirs[k]).max() for k in RESPONSES)


def bench_pid_tuning():
    reps = 200
    names = ["DcsForms", "settings_design", "form_switch", "loopsim", "record writes"]
    for block in BLOCKS:
        m = MODEL
        tcl = tf.calc_tcl(m["apc"], m["delay"], m["integral"], 0)
        args = (m["apc"], m["bpc"], m["bnd"], m["w"], m["delay"], m["integral"], m["sampletime"], tcl, 100.0, 100.0,
                block, False)
        tf.pidTuning(*args), numpy_road(*args)  # warm both up
        recorded, total, ours = timed_pid_tuning(args, reps)
        bare, total_bare, _ = timed_pid_tuning(args, reps, write_records=False)
        t_ours, _ = best_of(lambda: [tf.pidTuning(*args) for _ in range(reps)], 3)
        t_ref, theirs = best_of(lambda: [numpy_road(*args) for _ in range(reps)][0], 3)
        t_ref_bare, _ = best_of(lambda: [numpy_road(*args, records=False) for _ in range(reps)], 3)
        t_ours, t_ref, t_ref_bare = t_ours / reps, t_ref / reps, t_ref_bare / reps
        print(f"pidTuning, {block!r}: apc {m['apc']}, bpc {m['bpc']}, delay {m['delay']}, Ts {m['sampletime']}, "
              f"Tcl {tcl:g}, msg {ours['msg']!r}")
        print(f"  {'stage [us per call]':<24} {'recording':>10} {'share':>6} {'stubbed':>9}")
        for name in names:
            print(f"  {name:<24} {1e6 * recorded[name]:>10.1f} {recorded[name] / total:>6.1%} {1e6 * bare[name]:>9.1f}")
        own, own_bare = total - sum(recorded.values()), total_bare - sum(bare.values())
        print(f"  {'front door (own work)':<24} {1e6 * own:>10.1f} {own / total:>6.1%} {1e6 * own_bare:>9.1f}")
        print(f"  {'total (timed)':<24} {1e6 * total:>10.1f} {'':>6} {1e6 * total_bare:>9.1f}")
        print(f"  ours {1e6 * t_ours:.0f} us, NumPy/SciPy {1e6 * t_ref:.0f} us: ratio {t_ref / t_ours:.2f}; without "
              f"the record writes {1e6 * total_bare:.0f} us against {1e6 * t_ref_bare:.0f} us: ratio "
              f"{t_ref_bare / total_bare:.1f}; largest difference {largest_difference(ours, theirs):.1e}")


def main():
    os.chdir(tempfile.mkdtemp(prefix="bench_front_door_"))  # every call records under the working directory
    bench_identify()
    bench_pid_tuning()


if __name__ == "__main__":
    main()
