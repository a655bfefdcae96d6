// The samples of a recording whose header was read, taken whole: an OWF file
// as far as its header announces and the file holds, a WAV file's every
// channel by its chunks, in the sample type it stores.
#pragma once

#include "reading/recording.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace kelvane::platform {
class MappedFile;
}

namespace kelvane {

// The samples an OWF header announces: its count when at least 100, else
// 60000 (the listing's clamp).
std::uint64_t owfAnnounced(std::int32_t maxData);

// The samples a channel that a whole read of the file whose bytes are `bytes`
// takes, counted without taking them; nullopt with the reason in `error`.
std::optional<std::uint64_t> wholeSampleCount(FileKind kind, std::span<const std::uint8_t> bytes,
                                              const QString& name, QString& error);

// The 16-bit values the Read listing would show of the same bytes, were it not
// held to its 60000: an OWF file's samples, the words of a WAV file's data
// (each channel's samples interleaved, at the width they are stored in: a
// 16-bit file's samples, every channel's); nullopt with the reason in `error`.
std::optional<std::uint64_t> listingValueCount(FileKind kind, std::span<const std::uint8_t> bytes,
                                               const QString& name, QString& error);

// Replaces the listing's samples of `recording` with all of them, from the
// file it was read from, mapped as `file` (which the samples may keep): every
// channel's as its source, channel `channel` (from 1) taken into `samples`
// (see readWhole); false with the reason, naming the file, in `error`.
bool takeWholeSamples(Recording& recording, const std::shared_ptr<const platform::MappedFile>& file,
                      QString& error, int channel = 1);

} // namespace kelvane
