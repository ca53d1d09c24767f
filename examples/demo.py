"""Demonstration on bundled data: runs the script modes of the modules that have one."""
import os
import runpy
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
MODULES = ["velmorapid.tools.segment_pick"]

if __name__ == "__main__":
    os.chdir(DATA if os.path.isdir(DATA) else HERE)
    for name in MODULES:
        print(f"== python -m {name}")
        sys.stdout.flush()
        runpy.run_module(name, run_name="__main__", alter_sys=True)
