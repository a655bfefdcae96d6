// Turning the samples of an OWF recording into a mono 16-bit PCM WAV file.
#pragma once

#include "reading/readers.h"
#include "reading/recording.h"

#include "records/wav_header.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvane::conversion {

inline constexpr int SAMPLES_WRITTEN = 60000; // every file holds this many samples
inline constexpr std::array<int, 7> MULTIPLIERS = {1, 2, 4, 8, 16, 32, 64};
inline constexpr int DEFAULT_MULTIPLIER = 32;

// The sample rate for a period in seconds: its reciprocal rounded to the nearest
// integer. nullopt for a period that is zero, negative, not a number or infinite,
// or whose rate falls outside 1..2147483647.
std::optional<std::uint32_t> sampleRate(float secondsPerSample);

// The rate a recording plays at: the conversion's rate for an OWF file, the
// file's own for a WAV file; nullopt with the reason where it has none.
std::optional<std::uint32_t> playRate(const Recording& recording, QString& why);

// `sample` times `multiplier`, saturated to the 16-bit range.
inline std::int16_t scaleSample(std::int16_t sample, int multiplier, bool& clipped) {
    const std::int32_t product = std::int32_t{sample} * multiplier;
    clipped = product > INT16_MAX || product < INT16_MIN;
    return static_cast<std::int16_t>(
        product > INT16_MAX ? INT16_MAX : (product < INT16_MIN ? INT16_MIN : product));
}

// The header of a file of `count` mono 16-bit samples at `rate`.
T_WAV_HEADER wavHeader(std::uint32_t rate, std::uint32_t count = SAMPLES_WRITTEN);

struct WavImage {
    T_WAV_HEADER header;
    QByteArray bytes; // the whole file
    int clipped = 0;  // samples saturated by the scaling
};

// The whole WAV file for `samples` (SAMPLES_WRITTEN of them) scaled by `multiplier`.
WavImage buildWav(std::uint32_t rate, const std::int16_t* samples, int multiplier);
// The same for exactly the samples given.
WavImage buildWav(std::uint32_t rate, std::span<const std::int16_t> samples, int multiplier);

// The WAV file a conversion writes of an OWF recording's `samples`: at least
// SAMPLES_WRITTEN samples, zeros past the recording's end, and all of a longer
// one; nullopt with the reason in `why` when they are more than a WAV file holds.
std::optional<WavImage> convertedWav(std::uint32_t rate, const Samples& samples, int multiplier,
                                     QString& why);

// `samples` as 16-bit samples: 16-bit ones (and 8-bit ones) times `multiplier`,
// saturated; wider integers of `bits` bits brought to 16 bits by dividing by
// 2^(bits - 16), floats (full scale 1.0) times 32768, each rounded and saturated.
// `clipped` counts the samples saturated.
std::vector<std::int16_t> sixteenBitSamples(const Samples& samples, int bits, int multiplier,
                                            int& clipped);

// A derived recording's values (see Recording::derivation) back to 16-bit
// counts: divided by the file's units per count (where it has them) or brought
// from the stored samples' scale as sixteenBitSamples does, rounded, times
// `multiplier`, saturated; `clipped` counts the samples saturated.
std::vector<std::int16_t> derivedCounts(const Recording& derived, const Samples& values,
                                        int multiplier, int& clipped);

// The WAV file of the samples `first` to `last` (inclusive) of `recording`:
// an OWF recording's at its conversion rate, each times `multiplier`, as a
// conversion writes them; a WAV file's at its own rate, as they are (wider
// samples as sixteenBitSamples gives them). nullopt
// with the reason in `why` when the recording has no usable rate.
std::optional<WavImage> spanWav(const Recording& recording, std::size_t first, std::size_t last,
                                int multiplier, QString& why);

// The listing lines that report a written file.
std::vector<std::string> writtenLines(const WavImage& image);

struct Conversion {
    T_WAV_HEADER header;
    std::optional<QString> error;   // the text to show when the file could not be written
    std::vector<std::string> lines; // the lines to list when it was
};

// Converts `samples` (SAMPLES_WRITTEN of them) into the WAV file `output`,
// written all-or-nothing: the one conversion step of the window and the CLI.
Conversion writeWav(const QString& output, std::uint32_t rate, const std::int16_t* samples,
                    int multiplier);

// Reads the OWF recording `input` (its reader chosen as `choice` says) and
// converts it into `output`, as kelvane-cli convert does; nullopt when written,
// else the reason with the file's name.
std::optional<QString> convertFile(const QString& input, const QString& output, int multiplier,
                                   ReaderChoice choice = ReaderChoice::ByExtension);

} // namespace kelvane::conversion
