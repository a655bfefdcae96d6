// Builds OWF recordings byte by byte, for the demo, the tests and the benchmark.
// Kelvane itself only reads this format.
#pragma once

#include "records/byte_order.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::tools {

// Holds a recording's header fields and samples, and lays them out as a 59-byte header followed by
// two bytes per sample, low byte first. Header fields are stored as set: maxData isn't derived
// from samples.
struct OwfImage {
    std::string id = "WAVEFORM";
    char testType = 'A';
    std::string serialNumber = "SN-0001";
    std::string units = "V";
    float unitsPerCount = 0.001f;
    float secondsPerSample = 1.0f / 2400.0f;
    std::int16_t bits = 12;
    std::int16_t offset = 0;
    std::int32_t maxData = 100;
    std::vector<std::int16_t> samples;

    QByteArray bytes() const {
        QByteArray out(59, '\0');
        auto* p = reinterpret_cast<std::uint8_t*>(out.data());
        auto text = [p](std::size_t at, std::size_t width, const std::string& s) {
            // Longer text is cut to the field's width; shorter text leaves the zero fill behind
            // it.
            std::copy_n(s.begin(), std::min(width, s.size()), p + at);
        };
        text(0, 8, id);
        p[8] = static_cast<std::uint8_t>(testType);
        text(9, 21, serialNumber);
        text(30, 13, units);
        // The float's bit pattern is stored; converting the number would turn 0.001 into 0.
        le::putU32(p + 43, std::bit_cast<std::uint32_t>(unitsPerCount));
        le::putU32(p + 47, std::bit_cast<std::uint32_t>(secondsPerSample));
        le::putU16(p + 51, static_cast<std::uint16_t>(bits));
        le::putU16(p + 53, static_cast<std::uint16_t>(offset));
        le::putU32(p + 55, static_cast<std::uint32_t>(maxData));
        // Must follow the last write through p, since growing the array can move its buffer.
        out.reserve(59 + 2 * static_cast<qsizetype>(samples.size()));
        for (std::int16_t s : samples) {
            out.append(static_cast<char>(s & 0xFF));
            out.append(static_cast<char>((s >> 8) & 0xFF));
        }
        return out;
    }
};

} // namespace kelvane::tools
