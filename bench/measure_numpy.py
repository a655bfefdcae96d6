#!/usr/bin/env python3
"""The reference of measuring an archive: a plain numpy script, one process,
one file after another, computing the statistics `kelvane-cli measure` gives
(samples, min, max, peak to peak, mean, rms, ac rms, their values in units,
the edges through the middle level with a tenth of the range as hysteresis,
frequency, period and duty cycle) and printing one CSV row a file.

    python3 bench/measure_numpy.py FILE.owf...
"""
import sys

import numpy as np

HEADER = 59


def edges(x, lo, hi):
    """Rising and falling crossings of the middle level, with hysteresis."""
    if hi == lo:
        return np.empty(0), np.empty(0)
    mid = (lo + hi) / 2.0
    h = (hi - lo) / 10.0
    xf = x.astype(np.float64)
    # Where the state is set: -1 at or below mid - h, +1 at or above mid + h.
    state = np.where(xf <= mid - h, -1, np.where(xf >= mid + h, 1, 0))
    at = np.flatnonzero(state)
    s = state[at]
    change = np.flatnonzero(s[1:] != s[:-1]) + 1
    idx = np.arange(len(x))
    # The last sample below (above) the middle, at each sample.
    below = np.maximum.accumulate(np.where(xf < mid, idx, 0))
    above = np.maximum.accumulate(np.where(xf > mid, idx, 0))

    def cross(j):
        a = xf[j]
        b = xf[j + 1]
        return j + (mid - a) / (b - a)

    up = at[change[s[change] == 1]]
    down = at[change[s[change] == -1]]
    return cross(below[up]), cross(above[down])


def measure(name):
    raw = np.fromfile(name, dtype=np.uint8)
    header = raw[:HEADER].tobytes()
    units_per_count = np.frombuffer(header, dtype="<f4", count=1, offset=43)[0]
    period = float(np.frombuffer(header, dtype="<f4", count=1, offset=47)[0])
    serial = header[9:30].split(b"\0")[0].decode("latin-1")
    units = header[30:43].split(b"\0")[0].decode("latin-1")
    x = raw[HEADER : HEADER + (len(raw) - HEADER) // 2 * 2].view("<i2")
    n = len(x)
    lo, hi = int(x.min()), int(x.max())
    s = int(x.sum(dtype=np.int64))
    p = int(np.dot(x.astype(np.int64), x.astype(np.int64)))
    mean = s / n
    rms = (p / n) ** 0.5
    ac = max(n * p - s * s, 0) ** 0.5 / n
    u = float(units_per_count)
    rising, falling = edges(x, lo, hi)
    per = freq = duty = float("nan")
    if len(rising) >= 2:
        per = (rising[-1] - rising[0]) / (len(rising) - 1) * period
        freq = 1 / per
        k = np.searchsorted(falling, rising[:-1], side="right")
        ok = k < len(falling)
        ok[ok] &= falling[k[ok]] < rising[1:][ok]
        whole = (rising[1:] - rising[:-1])[ok].sum()
        if whole > 0:
            duty = (falling[k[ok]] - rising[:-1][ok]).sum() / whole
    return ",".join(
        str(v)
        for v in (name, "owf", serial, units, u, n, n * period, lo, hi, hi - lo, mean, rms, ac,
                  min(lo * u, hi * u), max(lo * u, hi * u), (hi - lo) * abs(u), mean * u,
                  rms * abs(u), ac * abs(u), freq, per, duty))


def main():
    out = [measure(name) for name in sys.argv[1:]]
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
