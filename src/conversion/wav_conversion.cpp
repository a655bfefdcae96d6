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
    const double rate = std::round(1.0 / period);
    if (!(rate >= 1 && rate <= 2147483647.0))
        return std::nullopt;
    return static_cast<std::uint32_t>(rate);
}

std::optional<std::uint32_t> playRate(const Recording& recording, QString& why) {
    if (recording.kind == FileKind::Wav && recording.wav.DWSAMPPERSEC != 0)
        return recording.wav.DWSAMPPERSEC;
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
    h.DWFILESIZE = 36 + h.DWDATASIZE;
    return h;
}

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
    std::vector<std::string> lines{"Data points written: " +
                                   std::to_string(image.header.DWDATASIZE / 2)};
    if (image.clipped > 0)
        lines.push_back("Samples clipped: " + std::to_string(image.clipped));
    return lines;
}

std::optional<WavImage> spanWav(const Recording& recording, std::size_t first, std::size_t last,
                                int multiplier, QString& why) {
    const auto samples = recording.samples.subspan(first, last - first + 1);
    if (recording.kind == FileKind::Owf) {
        if (const auto rate = sampleRate(recording.owf.SEC_PER_SAMPLE))
            return buildWav(*rate, samples, multiplier);
        why = messages::invalidSamplePeriod(recording.name);
        return std::nullopt;
    }
    if (const auto rate = playRate(recording, why))
        return buildWav(*rate, samples, 1);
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
    // The samples start the read's buffer, which is zero past them.
    return writeWav(output, *rate, recording->samples.data(), multiplier).error;
}

} // namespace kelvane::conversion
