"""Test-signal sets for plant tests of several loops: one binary signal with a small dither per
loop, and the signals' covariance matrix."""
import numpy as np

from velmorapid.tools.bitseq import bitseq

from velmorapid._core import excite_design as _impl

excite_design = _impl.excite_design

if __name__ == "__main__":
    import os

    import matplotlib

    if "MPLBACKEND" not in os.environ and not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        matplotlib.use("Agg")  # no display: plt.show() returns at once
    import matplotlib.pyplot as plt
    from matplotlib import gridspec

    nSignal = 2
    T2ST = [100, 200]
    Interact = 1
    TestSig, R = excite_design(nSignal, T2ST, Interact)
    subfigNum = nSignal
    FONT_SIZE = 12
    fig = plt.figure(figsize=(10, 5 * subfigNum), facecolor="w", tight_layout=True)
    gs = gridspec.GridSpec(subfigNum, 1)
    for k in range(nSignal):
        ax = fig.add_subplot(gs[k])
        ax.plot(TestSig[:, k], "-", label="TestSig" + str(k))
        ax.legend(loc="upper left", fontsize=FONT_SIZE)
        ax.tick_params(labelsize=FONT_SIZE)
        ax.grid(True)
    print(R)
    plt.show()
