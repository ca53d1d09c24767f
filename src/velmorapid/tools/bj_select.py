"""Choice of the reduced order: the best low-order Box-Jenkins reduction of a high-order ARX model."""
import numpy as np
from vqcommon.utilities import misosim, add_dly

from velmorapid.tools.bj_weighted import bj_weighted

from velmorapid._core import bj_select as _impl

bj_select = _impl.bj_select
