/*
 * Builds mono 16-bit PCM WAV files in memory from a recording's samples and writes them out.
 * Samples of other stored types first become 16-bit counts; buildWav then puts the header before
 * them, applies its multiplier, saturates and counts what it clipped. convertFile runs the whole
 * path from input file to output file, writeWav does the last part for samples already in hand,
 * and spanWav stops at the image in memory. The multiplier must take effect at one stage only, so
 * a caller that has already scaled passes 1 to buildWav.
 */
#include "conversion/wav_conversion.h"

#include "platform/files.h"
#include "reading/messages.h"
#include "reading/readers.h"
#include "records/byte_order.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

namespace kelvane::conversion {

std::optional<std::uint32_t> sampleRate(float secondsPerSample) {
    const double period = secondsPerSample;
    if (!std::isfinite(period) || period <= 0)
        return std::nullopt;
    // A float period is rarely an exact reciprocal: 0.001f gives about 999.99995, which rounds to
    // 1000. A period of 2 s gives 0.5, rounded away from zero to 1 and accepted; 3 s rounds to 0
    // and is refused below.
    const double rate = std::round(1.0 / period);
    if (!(rate >= 1 && rate <= 2147483647.0))
        return std::nullopt;
    return static_cast<std::uint32_t>(rate);
}

std::optional<std::uint32_t> playRate(const Recording& recording, QString& why) {
    if (recording.kind == FileKind::Wav) {
        if (const std::uint32_t rate = recording.sampleRate.value_or(recording.wav.DWSAMPPERSEC))
            return rate;
    }
    if (recording.kind == FileKind::Owf)
        if (const auto rate = sampleRate(recording.owf.SEC_PER_SAMPLE))
            return rate;
    why = QStringLiteral("the recording's sample period gives no usable rate");
    return std::nullopt;
}

T_WAV_HEADER wavHeader(std::uint32_t rate, std::uint32_t count) {
    constexpr std::uint16_t channels = 1;
    constexpr std::uint16_t bitsPerSample = 16;
    constexpr std::uint16_t blockAlign = bitsPerSample * channels / 8;
    T_WAV_HEADER h;
    std::memcpy(h.ID, "RIFF", 4);
    std::memcpy(h.ID2, "WAVE", 4);
    std::memcpy(h.FMT, "fmt ", 4);
    std::memcpy(h.ID3, "data", 4);
    h.DWID2SIZE = 16;
    h.WFMTTAG = 1;
    h.WCHANNELS = channels;
    h.DWSAMPPERSEC = rate;
    h.DWAVGBYTESPERSEC = rate * blockAlign;
    h.WBLOCKALIGN = blockAlign;
    h.WBITSPERSAMPLE = bitsPerSample;
    h.DWDATASIZE = count * blockAlign;
    // The RIFF size leaves out the file's first 8 bytes, so 36 of the 44 header bytes count: 60000
    // samples give 120000 data bytes and a size of 120036.
    h.DWFILESIZE = 36 + h.DWDATASIZE;
    return h;
}

// The pointer carries no length: the caller's buffer must hold at least SAMPLES_WRITTEN samples.
WavImage buildWav(std::uint32_t rate, const std::int16_t* samples, int multiplier) {
    return buildWav(rate, std::span(samples, SAMPLES_WRITTEN), multiplier);
}

WavImage buildWav(std::uint32_t rate, std::span<const std::int16_t> samples, int multiplier) {
    WavImage image;
    const auto count = static_cast<std::uint32_t>(samples.size());
    image.header = wavHeader(rate, count);
    const auto head = image.header.encode();
    image.bytes.resize(static_cast<qsizetype>(head.size() + image.header.DWDATASIZE));
    auto* out = reinterpret_cast<std::uint8_t*>(image.bytes.data());
    std::memcpy(out, head.data(), head.size());
    out += head.size();
    // Written as one simple loop that the compiler turns into vector code: the
    // same saturation as scaleSample, the clipped samples counted alongside.
    int clipped = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Multiplied in 32 bits, so that an overflow is seen before narrowing: 1100 * 32 = 35200
        // becomes 32767 and counts as one clipped sample.
        const std::int32_t product = std::int32_t{samples[i]} * multiplier;
        const std::int32_t value = std::clamp<std::int32_t>(product, INT16_MIN, INT16_MAX);
        clipped += value != product;
        auto bits = static_cast<std::uint16_t>(value);
        if constexpr (std::endian::native == std::endian::big)
            bits = static_cast<std::uint16_t>(bits << 8 | bits >> 8); // the file is little-endian
        std::memcpy(out + 2 * i, &bits, sizeof bits);
    }
    image.clipped = clipped;
    return image;
}

std::vector<std::string> writtenLines(const WavImage& image) {
    // Counted back from the data size at two bytes a sample, so zeros added as padding are
    // included.
    std::vector<std::string> lines{"Data points written: " +
                                   std::to_string(image.header.DWDATASIZE / 2)};
    if (image.clipped > 0)
        lines.push_back("Samples clipped: " + std::to_string(image.clipped));
    return lines;
}

std::optional<WavImage> convertedWav(std::uint32_t rate, const Samples& samples, int multiplier,
                                     QString& why) {
    // The data chunk's size is 32 bits.
    constexpr std::size_t MOST = (std::size_t{1} << 31) - 1;
    if (samples.size() > MOST) {
        why = QStringLiteral("%1 samples are more than a WAV file holds").arg(samples.size());
        return std::nullopt;
    }
    int clipped = 0;
    // Multiplier 1 here, since buildWav applies the real one after the padding. 16-bit samples
    // cannot clip at 1, so for them buildWav's count is complete.
    std::vector<std::int16_t> written = sixteenBitSamples(samples, 16, 1, clipped);
    if (written.size() < static_cast<std::size_t>(SAMPLES_WRITTEN))
        written.resize(SAMPLES_WRITTEN, 0);
    return buildWav(rate, written, multiplier);
}

// Adds to `clipped` without resetting it, so the caller starts it at 0.
std::vector<std::int16_t> sixteenBitSamples(const Samples& samples, int bits, int multiplier,
                                            int& clipped) {
    std::vector<std::int16_t> out(samples.size());
    if (samples.isInt16()) {
        bool saturated = false;
        const auto x = samples.int16();
        for (std::size_t i = 0; i < x.size(); ++i) {
            out[i] = scaleSample(x[i], multiplier, saturated);
            clipped += saturated;
        }
        return out;
    }
    // The multiplier joins the scale before rounding, so fractions of a 16-bit step still count in
    // the scaled result; derivedCounts rounds first.
    const double scale = sixteenBitScale(samples, bits) * multiplier;
    samples.visit([&](auto x) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double v = std::round(static_cast<double>(x[i]) * scale);
            const double kept = std::clamp(v, double{INT16_MIN}, double{INT16_MAX});
            // std::clamp passes a NaN through, and as NaN != NaN it counts as clipped. It is
            // written as 0 because casting it to an integer is undefined.
            clipped += kept != v;
            out[i] = static_cast<std::int16_t>(std::isnan(kept) ? 0 : kept);
        }
    });
    return out;
}

std::vector<std::int16_t> derivedCounts(const Recording& derived, const Samples& values,
                                        int multiplier, int& clipped) {
    // The scale of the file's stored samples: 16-bit counts, wider integers, floats.
    const bool floats = derived.sampleFormat.startsWith(QLatin1String("float"));
    // Units per count win over the sample format, and 0 means there are none to divide by. A
    // 24-bit sample is scaled by 2^-8 = 1/256.
    const double stored = derived.sourceUnitsPerCount != 0 ? 1 / derived.sourceUnitsPerCount
                          : floats                         ? 32768
                          : derived.sampleBits > 16 ? std::ldexp(1.0, 16 - derived.sampleBits)
                                                    : 1;
    std::vector<std::int16_t> out(values.size());
    values.visit([&](auto x) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Rounded to a whole count before the multiplier: with 0.5 units per count, a value of
            // 1.3 gives 2.6, then 3, and at multiplier 32 becomes 96, not 83.
            const double v = std::round(static_cast<double>(x[i]) * stored) * multiplier;
            const double kept = std::clamp(v, double{INT16_MIN}, double{INT16_MAX});
            clipped += kept != v;
            out[i] = static_cast<std::int16_t>(std::isnan(kept) ? 0 : kept);
        }
    });
    return out;
}

std::optional<WavImage> spanWav(const Recording& recording, std::size_t first, std::size_t last,
                                int multiplier, QString& why) {
    // Both ends are included, so 10 to 19 is 10 samples; `first` must not pass `last`, as the
    // count is unsigned.
    const Samples samples = recording.samples.subspan(first, last - first + 1);
    // Tested before the kind, because a derived recording can still be of kind Owf while its
    // samples are values, not the 16-bit counts that branch takes.
    if (recording.derived()) {
        const auto rate = playRate(recording, why);
        if (!rate)
            return std::nullopt;
        int clipped = 0;
        // derivedCounts has already scaled and saturated, so buildWav gets 1, clips nothing, and
        // its zero count is replaced.
        WavImage image = buildWav(*rate, derivedCounts(recording, samples, multiplier, clipped), 1);
        image.clipped = clipped;
        return image;
    }
    if (recording.kind == FileKind::Owf) {
        if (const auto rate = sampleRate(recording.owf.SEC_PER_SAMPLE))
            return buildWav(*rate, samples.int16(), multiplier);
        why = messages::invalidSamplePeriod(recording.name);
        return std::nullopt;
    }
    if (const auto rate = playRate(recording, why)) {
        if (samples.isInt16())
            return buildWav(*rate, samples.int16(), 1);
        int clipped = 0;
        WavImage image =
            buildWav(*rate, sixteenBitSamples(samples, recording.sampleBits, 1, clipped), 1);
        image.clipped = clipped;
        return image;
    }
    return std::nullopt;
}

Conversion writeWav(const QString& output, std::uint32_t rate, const std::int16_t* samples,
                    int multiplier) {
    const WavImage image = buildWav(rate, samples, multiplier);
    Conversion result;
    result.header = image.header;
    if (auto failure = platform::writeWholeFile(output, image.bytes))
        result.error = messages::cannotWrite(output, failure->reason);
    else
        result.lines = writtenLines(image);
    return result;
}

std::optional<QString> convertFile(const QString& input, const QString& output, int multiplier,
                                   ReaderChoice choice) {
    const auto state = std::make_unique<ReadState>();
    QString why;
    const auto recording = readWhole(input, *state, why, choice);
    if (!recording)
        return why;
    if (recording->kind != FileKind::Owf)
        return messages::wrongFileType(input);
    const auto rate = sampleRate(recording->owf.SEC_PER_SAMPLE);
    if (!rate)
        return messages::invalidSamplePeriod(recording->name);
    const auto image = convertedWav(*rate, recording->samples, multiplier, why);
    if (!image)
        return recording->name + QStringLiteral(": ") + why;
    // Writing comes last, so none of the failures above touches the output.
    if (auto failure = platform::writeWholeFile(output, image->bytes))
        return messages::cannotWrite(output, failure->reason);
    return std::nullopt;
}

} // namespace kelvane::conversion
