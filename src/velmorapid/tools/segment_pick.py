"""Segment selection: the usable sample ranges of a controlled variable."""
import numpy as np

from velmorapid._core import segment_pick as _impl

segment_pick = _impl.segment_pick

if __name__ == "__main__":
    SliceInd = [[[100, 200], [700, 800], [-1, -1]], [[150, 200], [-1, -1]], [[-1, -1]]]
    SlIndk, SlSampk = segment_pick(SliceInd, 1, 1000)
    print(SlIndk)
