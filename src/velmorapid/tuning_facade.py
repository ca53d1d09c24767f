"""The front door: identify a loop from its logged OP and PV (identify), tune it for a DCS
PID block with the predicted closed-loop responses (pidTuning), and three small routines for
the host (is_controller_interactive, resample_data, calc_tcl).  Results are plain
dictionaries of texts, numbers and lists of floats."""
import os
import sys
import logging

import numpy as np

import json

from scipy import signal

from velmorapid.dcs_forms import DcsForms
from velmorapid.loopmodel import loopmodel
from velmorapid.settings_design import settings_design
from velmorapid.form_switch import form_switch
from velmorapid.loopsim import loopsim

from velmorapid._core import tuning_facade as _impl

is_controller_interactive = _impl.is_controller_interactive
resample_data = _impl.resample_data
calc_tcl = _impl.calc_tcl
identify = _impl.identify
pidTuning = _impl.pidTuning
