#!/usr/bin/env python3
"""The reference of filtering an archive: one process, one OWF file after
another, its counts times the units per count run through an order-4
Butterworth low-pass at 40 Hz (scipy.signal.sosfilt started in the steady
state of the first sample, or sosfiltfilt with --zero-phase), then the
minimum and maximum of the result, one CSV row a file.

    python3 bench/filters_scipy.py [--zero-phase] FILE.owf...
"""
import sys

import numpy as np
from scipy import signal

HEADER = 59


def main():
    names = sys.argv[1:]
    zero_phase = bool(names) and names[0] == "--zero-phase"
    if zero_phase:
        names = names[1:]
    designs = {}
    out = []
    for name in names:
        raw = np.fromfile(name, dtype=np.uint8)
        header = raw[:HEADER].tobytes()
        units_per_count = float(np.frombuffer(header, dtype="<f4", count=1, offset=43)[0])
        period = float(np.frombuffer(header, dtype="<f4", count=1, offset=47)[0])
        x = raw[HEADER:HEADER + (len(raw) - HEADER) // 2 * 2].view("<i2") * units_per_count
        if period not in designs:
            sos = signal.butter(4, 40, btype="lowpass", output="sos", fs=1 / period)
            designs[period] = (sos, signal.sosfilt_zi(sos))
        sos, zi = designs[period]
        if zero_phase:
            y = signal.sosfiltfilt(sos, x)
        else:
            y, _ = signal.sosfilt(sos, x, zi=zi * x[0])
        out.append("%s,%r,%r" % (name, y.min(), y.max()))
    sys.stdout.write("\n".join(out) + "\n")


main()
