// WAV files of every common layout: the chunk walk that finds where the samples
// lie and how they are stored, and the decoding of one channel's samples. Works
// on the bytes of the whole file (a MappedFile's, say), reads nothing outside
// them and allocates nothing by a header's numbers.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kelvane::wav {

enum class SampleType { Unsigned8, Signed16, Signed24, Signed32, Float32, Float64 };

// "pcm8", "pcm16", "pcm24", "pcm32", "float32", "float64"
const char* sampleFormatName(SampleType type);
// 8, 16, 24, 32, 32, 64
int bitsOf(SampleType type);
// Unsigned8 and Signed16: their values fit std::int16_t.
bool fitsInt16(SampleType type);
bool isFloat(SampleType type);

struct Layout {
    SampleType type = SampleType::Signed16;
    std::uint16_t formatTag = 1; // as the fmt chunk gives it: 1, 3 or 0xFFFE
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 0; // 0 is kept: the period is then unusable
    std::uint16_t blockAlign = 2; // bytes of one frame (all channels)
    std::uint64_t dataOffset = 0; // the first byte of the samples in the file
    std::uint64_t frames = 0;     // whole frames the file holds from dataOffset (<= announced)
    std::uint64_t framesAnnounced =
        0;                 // what the data size (or RF64's ds64) announces; == frames
                           // when the size is 0 or 0xFFFFFFFF ("to the end of the file")
    bool cutShort = false; // the file ends before the announced data: read in part
    bool rf64 = false;
    // The fmt chunk's own numbers, as a canonical header would hold them.
    std::uint32_t formatSize = 16;    // the fmt chunk's size
    std::uint32_t bytesPerSecond = 0; // as the fmt chunk gives it
    std::uint16_t bitsPerSample = 16; // as the fmt chunk gives it
};

// Walks the chunks of the WAV file whose bytes are `file` (the whole file).
// nullopt with the reason in `why`, a sentence that starts with `name` (e.g.
// "x.wav: WAV format 0x0007 (µ-law) cannot be read").
std::optional<Layout> parseLayout(std::span<const std::uint8_t> file, const QString& name,
                                  QString& why);

// The samples of channel `channel` (0-based) of frames [first, first + count),
// which must lie within layout.frames, into `out`. PCM 8 is unsigned: the stored
// value minus 128; PCM 16, 24 and 32 the stored signed integer (24 bits
// sign-extended, not shifted); float the stored float. The int16 form only for
// a type that fitsInt16.
void decodeChannel(const Layout& layout, std::span<const std::uint8_t> file, unsigned channel,
                   std::uint64_t first, std::size_t count, std::int16_t* out);
void decodeChannel(const Layout& layout, std::span<const std::uint8_t> file, unsigned channel,
                   std::uint64_t first, std::size_t count, double* out);
// The int32 form for the integer types, the float form for Float32 alone:
// each sample in the stored type's width.
void decodeChannel(const Layout& layout, std::span<const std::uint8_t> file, unsigned channel,
                   std::uint64_t first, std::size_t count, std::int32_t* out);
void decodeChannel(const Layout& layout, std::span<const std::uint8_t> file, unsigned channel,
                   std::uint64_t first, std::size_t count, float* out);

} // namespace kelvane::wav
