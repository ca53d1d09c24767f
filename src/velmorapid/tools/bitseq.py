"""Pseudo-random binary test signals with a mean switching time and run-length limits."""
import numpy as np

from velmorapid._core import bitseq as _impl

bitseq = _impl.bitseq
