"""Call records: the inputs of a recorded call, kept as a pickle file and a MAT file in
export/debug under the current working directory, and read back for inspection."""
import pickle
from pathlib import Path

from scipy.io import savemat

from velmorapid._core import call_recorder as _impl

load_pickle_function = _impl.load_pickle_function
record_function = _impl.record_function

if __name__ == "__main__":
    from scipy.io import savemat
    import numpy as np

    a = np.arange(20)
    mdic = {"a": a, "label": "experiment"}
    savemat("matlab_matrix4.mat", mdic, format="4")
