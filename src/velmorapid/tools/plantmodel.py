"""Multivariable identification: per controlled variable three high-order ARX models, the one of
least final-prediction error, its bounds and grades, and its reduction, stacked into one
state-space model in engineering units.  plantmodel looks the names below up here at each call."""
import numpy as np
from velmorapid.tools.segment_pick import segment_pick
from vqcommon.utilities import add_dly
from vqcommon.utilities import tt_ac
from vqcommon.utilities import tt_bd
from vqcommon.utilities import unscale
from vqcommon.utilities import frunscal
from velmorapid.tools.lsqfft_tri import lsqfft_tri
from vqcommon.utilities import misosim
from velmorapid.tools.uncert_grade import uncert_grade
from vqcommon.utilities import armax2ss
from velmorapid.tools.bj_select import bj_select
from vqcommon.utilities import misofrq
from velmorapid.tools.treat_loop import treat_loop

from velmorapid._core import plantmodel as _impl

plantmodel = _impl.plantmodel

del _impl

if __name__ == "__main__":
    # Demonstration on the test file that examples/make_data.py writes (run it from that directory).
    with open("plantmodel_test.csv", "rb") as f:
        data = np.loadtxt(f, dtype=float, delimiter=",", skiprows=0)
        U = data[:, 0:3]
        Y = data[:, 3:5]
    u = U.reshape(-1, 3)
    y = Y.reshape(-1, 2)
    Slice = [[[100, 200], [700, 800]], [[400, 500], [600, 700]]]
    Delay = np.array([[2, 2, 2], [4, 4, 4]])
    CV_INT = [0, 0]
    plantmodel(u, y, Delay, Slice, CV_INT)
