"""Filter, polynomial, spectral and state-space helpers used across velmorapid.

Polynomials are rows in ascending powers of q^-1 (descending powers of s when
continuous); B has one row per input, lag 0 first; signals have samples down the rows.
"""
from velmorapid._core import vqcommon_filters as _filters
from velmorapid._core import vqcommon_ss as _ss

buttfilthi = _filters.buttfilthi
buttfilt = _filters.buttfilt
hipass = _filters.hipass
hipass001 = _filters.hipass001
add_dly = _filters.add_dly
d_data = _filters.d_data
c2dm2 = _filters.c2dm2
d2cm2 = _filters.d2cm2
misosim = _filters.misosim
arxpe = _filters.arxpe
misofrq = _filters.misofrq
d_bode2 = _filters.d_bode2
filtini = _filters.filtini
stabpoly = _filters.stabpoly
dsssim = _ss.dsssim
armax2ss = _ss.armax2ss
ss2armax = _ss.ss2armax
get_sub = _ss.get_sub
tt_ac = _ss.tt_ac
tt_bd = _ss.tt_bd
unscale = _ss.unscale
frunscal = _ss.frunscal
gainmodifyss = _ss.gainmodifyss
bj2armax = _ss.bj2armax
d_gain = _ss.d_gain
crsspct = _ss.crsspct
fiinvdia = _ss.fiinvdia
