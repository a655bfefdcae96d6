"""The reference for `kelvane-cli spectrum --size 4096` of a long WAV file:
scipy.signal.welch(x, nperseg=4096) of each file's first channel, prints the
largest bin. The samples are mapped (scipy.io.wavfile, mmap=True) and taken in
pieces of whole segments, each piece's overlap kept, and the pieces' averages
weighed by their segment counts: the same average as one call on the whole
file, without holding an hour's segments at once."""

import sys

import numpy as np
from scipy.io import wavfile
from scipy.signal import welch

SIZE = 4096
STEP = SIZE // 2
PIECE = 2000 * STEP  # segments a piece


def spectrum(path):
    rate, data = wavfile.read(path, mmap=True)
    x = data if data.ndim == 1 else data[:, 0]
    segments = (len(x) - SIZE) // STEP + 1
    total = None
    done = 0
    while done < segments:
        count = min(PIECE // STEP, segments - done)
        start = done * STEP
        piece = np.asarray(x[start:start + (count - 1) * STEP + SIZE])
        f, p = welch(piece, fs=rate, nperseg=SIZE)
        total = p * count if total is None else total + p * count
        done += count
    return f, total / segments


for name in sys.argv[1:]:
    f, p = spectrum(name)
    print(name, f[int(np.argmax(p))])
