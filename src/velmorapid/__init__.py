"""velmorapid: process identification and PID loop tuning from logged plant data."""

__version__ = "0.1.0"
