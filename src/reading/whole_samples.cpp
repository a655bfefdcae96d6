#include "reading/whole_samples.h"

#include "platform/files.h"
#include "platform/mapped_file.h"
#include "reading/messages.h"
#include "reading/wav_layout.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace kelvane {

namespace {

// The samples an OWF file whose whole header was accepted announces: the
// count the header gives, before the listing's clamp.
std::uint64_t owfAnnouncedIn(std::span<const std::uint8_t> bytes) {
    return owfAnnounced(T_OWF_HEADER::decode(bytes.data()).MAX_DATA);
}

// The samples it holds: as many as it announces, at most as many as follow
// its header.
std::uint64_t owfHeld(std::span<const std::uint8_t> bytes, std::uint64_t announced) {
    return std::min(announced, (bytes.size() - T_OWF_HEADER::SIZE) / 2);
}

bool takeOwf(Recording& recording, std::span<const std::uint8_t> bytes) {
    const std::uint64_t announced = owfAnnouncedIn(bytes);
    std::vector<std::int16_t> samples(owfHeld(bytes, announced));
    // Little-endian 16-bit values after the header, as this machine holds them
    // (copied: they start at an odd byte).
    if (!samples.empty()) // none: no buffer to copy into
        std::memcpy(samples.data(), bytes.data() + T_OWF_HEADER::SIZE, 2 * samples.size());
    recording.announced = announced;
    recording.owf.MAX_DATA = static_cast<std::int32_t>(announced);
    recording.samples = Samples::own(std::move(samples));
    recording.channels = {recording.samples};
    recording.channel = 1;
    recording.sampleFormat = QStringLiteral("pcm16");
    recording.sampleBits = 16;
    return true;
}

// Channel `c` of a WAV file, in the type that holds its samples.
template <typename T>
Samples decodedAs(const wav::Layout& layout, std::span<const std::uint8_t> bytes, unsigned c) {
    std::vector<T> samples(layout.frames);
    wav::decodeChannel(layout, bytes, c, 0, samples.size(), samples.data());
    return Samples::own(std::move(samples));
}

Samples decodedChannel(const wav::Layout& layout, std::span<const std::uint8_t> bytes, unsigned c) {
    switch (layout.type) {
    case wav::SampleType::Unsigned8:
    case wav::SampleType::Signed16:
        return decodedAs<std::int16_t>(layout, bytes, c);
    case wav::SampleType::Signed24:
    case wav::SampleType::Signed32:
        return decodedAs<std::int32_t>(layout, bytes, c);
    case wav::SampleType::Float32:
        return decodedAs<float>(layout, bytes, c);
    case wav::SampleType::Float64:
        break;
    }
    return decodedAs<double>(layout, bytes, c);
}

bool takeWav(Recording& recording, const std::shared_ptr<const platform::MappedFile>& file,
             QString& error) {
    const std::span<const std::uint8_t> bytes = file->bytes();
    const auto layout = wav::parseLayout(bytes, recording.name, error);
    if (!layout)
        return false;
    const std::size_t frames = layout->frames;
    recording.channels.clear();
    // A mono file of a type this machine holds as the file does: the mapping
    // is the samples.
    auto mapped = [&](auto type) {
        using T = decltype(type);
        if (std::endian::native != std::endian::little || layout->dataOffset % alignof(T) != 0)
            return false;
        const auto* first = reinterpret_cast<const T*>(bytes.data() + layout->dataOffset);
        recording.channels.push_back(Samples(std::span(first, frames), file));
        return true;
    };
    bool inPlace = false;
    if (layout->channels == 1) {
        switch (layout->type) {
        case wav::SampleType::Signed16:
            inPlace = mapped(std::int16_t{});
            break;
        case wav::SampleType::Signed32:
            inPlace = mapped(std::int32_t{});
            break;
        case wav::SampleType::Float32:
            inPlace = mapped(float{});
            break;
        case wav::SampleType::Float64:
            inPlace = mapped(double{});
            break;
        default:
            break;
        }
    }
    if (!inPlace)
        for (unsigned c = 0; c < layout->channels; ++c)
            recording.channels.push_back(decodedChannel(*layout, bytes, c));
    recording.samples = recording.channels.front();
    recording.channel = 1;
    recording.announced = layout->framesAnnounced;
    recording.sampleFormat = QString::fromLatin1(wav::sampleFormatName(layout->type));
    recording.sampleBits = wav::bitsOf(layout->type);
    recording.sampleRate = layout->sampleRate;
    return true;
}

} // namespace

std::uint64_t owfAnnounced(std::int32_t maxData) {
    constexpr std::int32_t LEAST = 100;
    constexpr std::uint64_t CLAMPED = 60000;
    return maxData >= LEAST ? static_cast<std::uint64_t>(maxData) : CLAMPED;
}

std::optional<std::uint64_t> wholeSampleCount(FileKind kind, std::span<const std::uint8_t> bytes,
                                              const QString& name, QString& error) {
    if (kind == FileKind::Owf && bytes.size() >= T_OWF_HEADER::SIZE)
        return owfHeld(bytes, owfAnnouncedIn(bytes));
    if (kind == FileKind::Wav)
        if (const auto layout = wav::parseLayout(bytes, name, error))
            return layout->frames;
    if (error.isEmpty())
        error = messages::wrongFileType(name);
    return std::nullopt;
}

bool takeWholeSamples(Recording& recording, const std::shared_ptr<const platform::MappedFile>& file,
                      QString& error) {
    switch (recording.kind) {
    case FileKind::Owf:
        return takeOwf(recording, file->bytes());
    case FileKind::Wav:
        return takeWav(recording, file, error);
    case FileKind::None:
        break;
    }
    error = messages::wrongFileType(recording.name);
    return false;
}

} // namespace kelvane
