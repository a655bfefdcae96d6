#include "reading/whole_samples.h"

#include "platform/files.h"
#include "platform/mapped_file.h"
#include "reading/messages.h"
#include "reading/wav_layout.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kelvane {

namespace {

// Bytes read at a time: a long recording is never asked for in one read.
constexpr qint64 READ_BLOCK = 1 << 20;

bool takeOwf(Recording& recording, QString& error) {
    platform::InputFile file;
    if (!file.open(recording.name)) {
        error = messages::cannotOpen(recording.name, file.error());
        return false;
    }
    const auto head = file.read(T_OWF_HEADER::SIZE);
    if (!head) {
        error = messages::cannotRead(recording.name, file.error());
        return false;
    }
    if (head->size() < static_cast<qsizetype>(T_OWF_HEADER::SIZE)) {
        error = messages::wrongFileType(recording.name);
        return false;
    }
    const T_OWF_HEADER header =
        T_OWF_HEADER::decode(reinterpret_cast<const std::uint8_t*>(head->constData()));
    const std::uint64_t announced = owfAnnounced(header.MAX_DATA);
    std::vector<std::int16_t> samples;
    while (samples.size() < announced) {
        const auto wanted = static_cast<qint64>(
            std::min<std::uint64_t>(2 * (announced - samples.size()), READ_BLOCK));
        const auto bytes = file.read(wanted);
        if (!bytes) {
            error = messages::cannotRead(recording.name, file.error());
            return false;
        }
        const std::size_t count = static_cast<std::size_t>(bytes->size()) / 2;
        const std::size_t at = samples.size();
        samples.resize(at + count);
        // Little-endian 16-bit values, as this machine holds them.
        std::memcpy(samples.data() + at, bytes->constData(), 2 * count);
        if (bytes->size() < wanted)
            break; // the end of the file
    }
    recording.announced = announced;
    recording.owf.MAX_DATA = static_cast<std::int32_t>(announced);
    recording.samples = Samples::own(std::move(samples));
    recording.channels = {recording.samples};
    recording.channel = 1;
    recording.sampleFormat = QStringLiteral("pcm16");
    recording.sampleBits = 16;
    return true;
}

bool takeWav(Recording& recording, QString& error) {
    auto file = std::make_shared<platform::MappedFile>();
    if (!file->open(recording.name)) {
        error = messages::cannotOpen(recording.name, file->error());
        return false;
    }
    const std::span<const std::uint8_t> bytes = file->bytes();
    const auto layout = wav::parseLayout(bytes, recording.name, error);
    if (!layout)
        return false;
    const std::size_t frames = layout->frames;
    recording.channels.clear();
    if (layout->channels == 1 && layout->type == wav::SampleType::Signed16 &&
        layout->dataOffset % alignof(std::int16_t) == 0) {
        // As the file holds them: the mapping is the samples.
        const auto* first = reinterpret_cast<const std::int16_t*>(bytes.data() + layout->dataOffset);
        recording.channels.push_back(Samples(std::span(first, frames), file));
    } else {
        for (unsigned c = 0; c < layout->channels; ++c) {
            if (wav::fitsInt16(layout->type)) {
                std::vector<std::int16_t> samples(frames);
                wav::decodeChannel(*layout, bytes, c, 0, frames, samples.data());
                recording.channels.push_back(Samples::own(std::move(samples)));
            } else {
                std::vector<double> samples(frames);
                wav::decodeChannel(*layout, bytes, c, 0, frames, samples.data());
                recording.channels.push_back(
                    Samples::own(std::move(samples), !wav::isFloat(layout->type)));
            }
        }
    }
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

bool takeWholeSamples(Recording& recording, QString& error) {
    switch (recording.kind) {
    case FileKind::Owf:
        return takeOwf(recording, error);
    case FileKind::Wav:
        return takeWav(recording, error);
    case FileKind::None:
        break;
    }
    error = messages::wrongFileType(recording.name);
    return false;
}

} // namespace kelvane
