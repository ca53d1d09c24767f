# Identification of one control loop from its OP and PV: s-domain and first-order models with dead
# time, responses, error bounds, grade, tuning model, simulated PVs, fit errors and a message.
import sys
import inspect

from velmorapid.__init__ import __version__
import numpy as np
from scipy.signal import lfilter
from vqcommon.utilities import c2dm2
from velmorapid.tools.reduce_siso import reduce_siso
from vqcommon.utilities import d2cm2
from vqcommon.utilities import d_data
from velmorapid.tools.segment_pick import segment_pick
from velmorapid.mv_screen import mv_screen
from velmorapid.tools.plantmodel import plantmodel
from velmorapid.tools.deadtime_est import deadtime_est
from velmorapid.tools.reduce_ct import reduce_ct
from vqcommon.utilities import misofrq
from vqcommon.utilities import add_dly
from vqcommon.utilities import hipass
from vqcommon.utilities import dsssim

from velmorapid._core import loopmodel as _impl

loopmodel = _impl.loopmodel

del _impl

if __name__ == "__main__":
    # Demonstration on the file that examples/make_data.py writes (run it from that directory).
    filename = "loopmodel_test.csv"
    data = np.loadtxt(filename, dtype=float, delimiter=",", skiprows=0)
    U = data[:, 0:1].reshape(-1, 1)
    Y = data[:, 3:4].reshape(-1, 1)
    CVslice = [[[100, 200], [700, 800]]]
    Tident = 1
    CV_INT = [0]
    Delayc_in = -1
    (Apc, Bpc, Delayc, STP, FRQ, BND, Grade, w, Apc_tn, Bpc_tn, Ysim, Yerror, Apc1, Bpc1, STP1, FRQ1, BND1,
     Ysim1, Yerror1, Message) = loopmodel(U, Y, Delayc_in, CV_INT, CVslice, Tident)
    print(Message)
