// The 59-byte header at the start of an OWF waveform recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct T_OWF_HEADER {
    static constexpr std::size_t SIZE = 59;

    char ID[8] = {};         //  0: signature, "WAVEFORM" in a valid file
    char TESTTYPE = 0;       //  8: test type, one character
    char SER_NUM[21] = {};   //  9: serial number
    char UNITS[13] = {};     // 30: unit of the measured values
    float UNITS_PER_COUNT{}; // 43: units per ADC count
    float SEC_PER_SAMPLE{};  // 47: seconds per sample
    std::int16_t BITS{};     // 51: bits of the ADC counts
    std::int16_t OFFSET{};   // 53: offset
    std::int32_t MAX_DATA{}; // 55: number of data points

    // Decodes the first SIZE bytes of `bytes` (little-endian, no padding).
    static T_OWF_HEADER decode(const std::uint8_t* bytes);
};

namespace kelvane {

// The display text of a fixed-width 8-bit field: its characters up to the first
// zero byte (all of them when there is none), as UTF-8 from Latin-1.
std::string fieldText(const char* field, std::size_t width);

template <std::size_t N> std::string fieldText(const char (&field)[N]) {
    return fieldText(field, N);
}

// One 8-bit character as UTF-8 from Latin-1.
std::string latin1Char(char c);

} // namespace kelvane
