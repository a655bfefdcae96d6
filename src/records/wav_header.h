// The canonical 44-byte header of a PCM RIFF WAVE file: a 16-byte "fmt " chunk
// directly followed by the "data" chunk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct T_WAV_HEADER {
    static constexpr std::size_t SIZE = 44;

    char ID[4] = {};                  //  0: "RIFF"
    std::uint32_t DWFILESIZE{};       //  4: file length minus 8
    char ID2[4] = {};                 //  8: "WAVE"
    char FMT[4] = {};                 // 12: "fmt "
    std::uint32_t DWID2SIZE{};        // 16: format chunk size
    std::uint16_t WFMTTAG{};          // 20: format tag, 1 = PCM
    std::uint16_t WCHANNELS{};        // 22: channels
    std::uint32_t DWSAMPPERSEC{};     // 24: samples per second
    std::uint32_t DWAVGBYTESPERSEC{}; // 28: bytes per second
    std::uint16_t WBLOCKALIGN{};      // 32: bytes per sample frame
    std::uint16_t WBITSPERSAMPLE{};   // 34: bits per sample
    char ID3[4] = {};                 // 36: "data"
    std::uint32_t DWDATASIZE{};       // 40: data chunk size in bytes

    // Decodes the first SIZE bytes of `bytes`.
    static T_WAV_HEADER decode(const std::uint8_t* bytes);
    std::array<std::uint8_t, SIZE> encode() const;
};
