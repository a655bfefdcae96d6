// Samples as a NumPy .npy file (format version 1.0), for scripts that load
// them with numpy.load: the stored samples in their own type, or their values
// as doubles; one channel as shape (n,), channels side by side as (n, channels).
#pragma once

#include "export/byte_sink.h"
#include "reading/recording.h"

#include <QByteArray>

#include <cstddef>
#include <string>
#include <vector>

namespace kelvane::exporting {

// The array's element type, as numpy names it.
enum class NpyType { Int16, Int32, Float32, Float64 };

// "<i2", "<i4", "<f4" or "<f8".
const char* npyDescr(NpyType type);

// The type the samples of `recording` are stored in: 16-bit for OWF and WAV
// PCM 8 and 16 bit (as the samples hold them), 32-bit for PCM 24 and 32 bit,
// the float of the file for float32 and float64; doubles for a derived
// recording (a filter's or a formula's values).
NpyType storedType(const Recording& recording);

// The magic, version, header length and header dict of an array of `type`
// and `shape`, padded as numpy.save pads it: the whole a multiple of 64 bytes.
std::string npyHeader(NpyType type, const std::vector<std::size_t>& shape);

struct NpyRequest {
    std::size_t first = 0; // the span of samples written, in each channel
    std::size_t count = 0;
    bool values = false;  // the values as <f8 (counts x units per count for OWF's own samples)
    bool columns = false; // shape (count, channels) even for one channel
};

// The .npy file of samples `first` .. `first + count - 1` of `channels` (one
// or more, each holding them) of `recording`.
QByteArray npy(const Recording& recording, const std::vector<Samples>& channels,
               const NpyRequest& request);
// The .npy file of the channel `recording` uses, or of every channel with
// request.columns, into `sink` a block of rows at a time (a channel other than
// the one in use decoded a block at a time); false when the sink refused one.
bool writeNpy(const Recording& recording, const NpyRequest& request, const ByteSink& sink);

} // namespace kelvane::exporting
