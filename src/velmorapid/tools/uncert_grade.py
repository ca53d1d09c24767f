"""Error bounds and grade of a high-order ARX model of one controlled variable."""
import numpy as np
from vqcommon.utilities import d_bode2
from vqcommon.utilities import arxpe
from vqcommon.utilities import add_dly
from vqcommon.utilities import crsspct
from vqcommon.utilities import fiinvdia
from vqcommon.utilities import buttfilt

from velmorapid._core import uncert_grade as _impl

uncert_grade = _impl.uncert_grade
