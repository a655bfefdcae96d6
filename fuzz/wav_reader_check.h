// What must hold for any bytes given to the WAV layout reader. The fuzz target
// and the randomized test both check it.
#pragma once

#include "reading/wav_layout.h"

#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvane::fuzz {

// Walks `data` as a WAV file. Either it is refused with a reason that names the
// file, or its layout is consistent and lies inside the file, and every sample
// of every channel decodes (in both forms where both are allowed, to the same
// values). Returns what failed, or "".
inline std::string checkWavReader(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const QString name = QStringLiteral("input.wav");
    QString why;
    const auto layout = wav::parseLayout(file, name, why);
    if (!layout)
        return why.startsWith(name + QStringLiteral(": ")) && why.size() > name.size() + 2
                   ? ""
                   : "a refusal without a reason: " + why.toStdString();
    const auto& l = *layout;
    if (l.channels == 0 || l.channels > 1024 ||
        l.blockAlign != l.channels * (wav::bitsOf(l.type) / 8))
        return "a layout of " + std::to_string(l.channels) + " channels, block align " +
               std::to_string(l.blockAlign);
    if (l.dataOffset > size || l.frames > (size - l.dataOffset) / l.blockAlign)
        return "frames past the end of the file";
    if (l.cutShort ? l.frames > l.framesAnnounced : l.frames != l.framesAnnounced)
        return "frames " + std::to_string(l.frames) + " against " +
               std::to_string(l.framesAnnounced) + " announced";
    const auto frames = static_cast<std::size_t>(l.frames);
    std::vector<double> values(frames);
    std::vector<std::int16_t> shorts(wav::fitsInt16(l.type) ? frames : 0);
    for (unsigned c = 0; c < l.channels; ++c) {
        wav::decodeChannel(l, file, c, 0, frames, values.data());
        if (!wav::fitsInt16(l.type))
            continue;
        wav::decodeChannel(l, file, c, 0, frames, shorts.data());
        for (std::size_t i = 0; i < frames; ++i)
            if (values[i] != shorts[i])
                return "channel " + std::to_string(c) + " frame " + std::to_string(i) +
                       " decodes to two values";
    }
    return "";
}

} // namespace kelvane::fuzz
