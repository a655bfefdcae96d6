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
    recording.source.reset();
    recording.channel = 1;
    recording.sampleFormat = QStringLiteral("pcm16");
    recording.sampleBits = 16;
    return true;
}

// Samples `first` .. `first + count - 1` of channel `c` (from 0) of a WAV
// file, in the type that holds them.
template <typename T>
Samples decodedAs(const wav::Layout& layout, std::span<const std::uint8_t> bytes, unsigned c,
                  std::size_t first, std::size_t count) {
    std::vector<T> samples(count);
    wav::decodeChannel(layout, bytes, c, first, count, samples.data());
    return Samples::own(std::move(samples));
}

// A WAV file's channels: a mono file of a type this machine holds as the file
// does is the mapping itself; any other is decoded a channel (or a block of
// one) at a time.
class WavChannels final : public ChannelSource {
public:
    WavChannels(std::shared_ptr<const platform::MappedFile> file, const wav::Layout& layout)
        : file_(std::move(file)), layout_(layout) {}
    int channelCount() const override { return layout_.channels; }
    std::size_t frames() const override { return layout_.frames; }

    Samples samples(int channel, std::size_t first, std::size_t count) const override {
        const std::span<const std::uint8_t> bytes = file_->bytes();
        if (layout_.channels == 1) {
            switch (layout_.type) {
            case wav::SampleType::Signed16:
                return mapped<std::int16_t>(bytes, first, count);
            case wav::SampleType::Signed32:
                return mapped<std::int32_t>(bytes, first, count);
            case wav::SampleType::Float32:
                return mapped<float>(bytes, first, count);
            case wav::SampleType::Float64:
                return mapped<double>(bytes, first, count);
            default:
                break;
            }
        }
        const auto c = static_cast<unsigned>(channel - 1);
        switch (layout_.type) {
        case wav::SampleType::Unsigned8:
        case wav::SampleType::Signed16:
            return decodedAs<std::int16_t>(layout_, bytes, c, first, count);
        case wav::SampleType::Signed24:
        case wav::SampleType::Signed32:
            return decodedAs<std::int32_t>(layout_, bytes, c, first, count);
        case wav::SampleType::Float32:
            return decodedAs<float>(layout_, bytes, c, first, count);
        case wav::SampleType::Float64:
            break;
        }
        return decodedAs<double>(layout_, bytes, c, first, count);
    }

    // Whether channel samples of this file are the mapping itself.
    bool inPlace() const {
        if (layout_.channels != 1 || std::endian::native != std::endian::little)
            return false;
        switch (layout_.type) {
        case wav::SampleType::Signed16:
            return layout_.dataOffset % alignof(std::int16_t) == 0;
        case wav::SampleType::Signed32:
            return layout_.dataOffset % alignof(std::int32_t) == 0;
        case wav::SampleType::Float32:
            return layout_.dataOffset % alignof(float) == 0;
        case wav::SampleType::Float64:
            return layout_.dataOffset % alignof(double) == 0;
        default:
            return false;
        }
    }

private:
    // The mapping as samples of T, where it is aligned for them; else a copy.
    template <typename T>
    Samples mapped(std::span<const std::uint8_t> bytes, std::size_t first,
                   std::size_t count) const {
        if (std::endian::native != std::endian::little || layout_.dataOffset % alignof(T) != 0)
            return decodedAs<T>(layout_, bytes, 0, first, count);
        const auto* samples = reinterpret_cast<const T*>(bytes.data() + layout_.dataOffset);
        return Samples(std::span(samples + first, count), file_);
    }

    std::shared_ptr<const platform::MappedFile> file_;
    wav::Layout layout_;
};

bool takeWav(Recording& recording, const std::shared_ptr<const platform::MappedFile>& file,
             QString& error, int channel) {
    const auto layout = wav::parseLayout(file->bytes(), recording.name, error);
    if (!layout)
        return false;
    const auto source = std::make_shared<const WavChannels>(file, *layout);
    recording.source = source;
    recording.samples = Samples();
    recording.channel = 0;
    if (channel >= 1 && channel <= layout->channels)
        recording.useChannel(channel);
    else if (source->inPlace())
        recording.useChannel(1);
    if (layout->rf64) {
        // Its first 44 bytes are no canonical header (the ds64 chunk follows
        // "WAVE"): the fields are taken from the chunks themselves, the sizes
        // left as RF64 writes them (0xFFFFFFFF: see ds64).
        T_WAV_HEADER& h = recording.wav;
        std::copy_n("fmt ", 4, h.FMT);
        std::copy_n("data", 4, h.ID3);
        h.DWID2SIZE = layout->formatSize;
        h.WFMTTAG = layout->formatTag;
        h.WCHANNELS = layout->channels;
        h.DWSAMPPERSEC = layout->sampleRate;
        h.DWAVGBYTESPERSEC = layout->bytesPerSecond;
        h.WBLOCKALIGN = layout->blockAlign;
        h.WBITSPERSAMPLE = layout->bitsPerSample;
        h.DWDATASIZE = 0xFFFFFFFF;
    }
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

std::optional<std::uint64_t> listingValueCount(FileKind kind, std::span<const std::uint8_t> bytes,
                                               const QString& name, QString& error) {
    if (kind == FileKind::Wav)
        if (const auto layout = wav::parseLayout(bytes, name, error))
            return layout->frames * layout->blockAlign / 2;
    return wholeSampleCount(kind, bytes, name, error);
}

bool takeWholeSamples(Recording& recording, const std::shared_ptr<const platform::MappedFile>& file,
                      QString& error, int channel) {
    switch (recording.kind) {
    case FileKind::Owf:
        return takeOwf(recording, file->bytes());
    case FileKind::Wav:
        return takeWav(recording, file, error, channel);
    case FileKind::None:
        break;
    }
    error = messages::wrongFileType(recording.name);
    return false;
}

} // namespace kelvane
