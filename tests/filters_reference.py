#!/usr/bin/python3
"""Reference values for the filter tests, made with scipy and numpy.

    python3 tests/filters_reference.py > tests/filters_reference.h
        writes the table of cases with their sections and their outputs (causal
        and zero-phase) on a small fixed input, and the derivative and integral
        of that input: the tests read the header and need no scipy to run.

    python3 tests/filters_reference.py --filter KIND ORDER F1 F2 Q FS IN OUT
        filters the float64 samples of IN (raw, native order) causally and
        forward and back, writing both (raw float64, one after the other) into
        OUT: the live check of a longer signal.
"""
import sys

import numpy as np
from scipy import integrate, signal

# kind, order, f1, f2 (bands), q (notch), fs
CASES = [
    ("LowPass", 1, 40.0, 0.0, 0.0, 1000.0),
    ("LowPass", 4, 40.0, 0.0, 0.0, 1000.0),
    ("LowPass", 10, 5.0, 0.0, 0.0, 1000.0),
    ("LowPass", 3, 400.0, 0.0, 0.0, 1000.0),
    ("LowPass", 7, 3000.0, 0.0, 0.0, 44100.0),
    ("HighPass", 2, 0.5, 0.0, 0.0, 1000.0),
    ("HighPass", 5, 100.0, 0.0, 0.0, 48000.0),
    ("HighPass", 10, 200.0, 0.0, 0.0, 1000.0),
    ("BandPass", 1, 10.0, 100.0, 0.0, 1000.0),
    ("BandPass", 4, 45.0, 55.0, 0.0, 1000.0),
    ("BandPass", 7, 100.0, 3000.0, 0.0, 44100.0),
    ("BandPass", 10, 20.0, 400.0, 0.0, 1000.0),
    ("BandStop", 1, 45.0, 55.0, 0.0, 1000.0),
    ("BandStop", 4, 48.0, 52.0, 0.0, 1000.0),
    ("BandStop", 9, 100.0, 200.0, 0.0, 8000.0),
    ("BandStop", 10, 10.0, 450.0, 0.0, 1000.0),
    ("Notch", 0, 50.0, 0.0, 30.0, 1000.0),
    ("Notch", 0, 60.0, 0.0, 5.0, 44100.0),
    ("Notch", 0, 1000.0, 0.0, 100.0, 8000.0),
]


def sections(kind, order, f1, f2, q, fs):
    if kind == "Notch":
        b, a = signal.iirnotch(f1, q, fs=fs)
        return np.concatenate([b, a])[None, :]
    btype = {"LowPass": "lowpass", "HighPass": "highpass", "BandPass": "bandpass",
             "BandStop": "bandstop"}[kind]
    wn = [f1, f2] if kind.startswith("Band") else f1
    return signal.butter(order, wn, btype=btype, output="sos", fs=fs)


def causal(sos, x):
    y, _ = signal.sosfilt(sos, x, zi=signal.sosfilt_zi(sos) * x[0])
    return y


def fixed_input():
    # Counts of a 16-bit converter: an offset, a slow and a fast sine, a step
    # and a little made-up noise, so that every filter has something to do.
    n = np.arange(240)
    rng = np.random.default_rng(36)
    x = (3000 + 9000 * np.sin(2 * np.pi * n / 50) + 4000 * np.sin(2 * np.pi * n / 4.3)
         + 8000 * (n >= 120) + rng.integers(-500, 500, n.size))
    return np.clip(np.round(x), -32768, 32767)


def numbers(values):
    return ", ".join(repr(float(v)) for v in values)


def header():
    x = fixed_input()
    out = ["// Made by tests/filters_reference.py with scipy " + __import__("scipy").__version__ +
           " and numpy " + np.__version__ + "; do not edit.",
           "#pragma once", "// clang-format off", "", "#include <vector>", "", "namespace filters_reference {", "",
           "struct Case {", "    const char* kind;", "    int order;",
           "    double f1, f2, q, fs;", "    std::vector<double> sos; // sections, six a row",
           "    std::vector<double> causal, zeroPhase;", "};", "",
           "inline const std::vector<double> INPUT = {" + numbers(x) + "};", "",
           "inline const double DT = 0.001;",
           "inline const std::vector<double> DERIVATIVE = {" +
           numbers(np.gradient(x, 0.001)) + "};",
           "inline const std::vector<double> INTEGRAL = {" +
           numbers(integrate.cumulative_trapezoid(x, dx=0.001, initial=0)) + "};", "",
           "inline const std::vector<Case> CASES = {"]
    for kind, order, f1, f2, q, fs in CASES:
        sos = sections(kind, order, f1, f2, q, fs)
        out.append('    {"%s", %d, %r, %r, %r, %r,' % (kind, order, f1, f2, q, fs))
        out.append("     {" + numbers(sos.ravel()) + "},")
        out.append("     {" + numbers(causal(sos, x)) + "},")
        out.append("     {" + numbers(signal.sosfiltfilt(sos, x)) + "}},")
    out += ["};", "", "} // namespace filters_reference", ""]
    return "\n".join(out)


def main():
    if len(sys.argv) == 10 and sys.argv[1] == "--filter":
        kind, order, f1, f2, q, fs = sys.argv[2], int(sys.argv[3]), *map(float, sys.argv[4:8])
        sos = sections(kind, order, f1, f2, q, fs)
        x = np.fromfile(sys.argv[8], dtype=np.float64)
        np.concatenate([causal(sos, x), signal.sosfiltfilt(sos, x)]).tofile(sys.argv[9])
        return
    sys.stdout.write(header())


main()
