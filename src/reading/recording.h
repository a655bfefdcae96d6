// What a read produced, as one value: the kind of file, its header, the samples
// taken and whether the user stopped the read. The window, the CLI, the
// waveform and the export all start from it.
#pragma once

#include "records/owf_header.h"
#include "records/wav_header.h"
#include "reading/samples.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kelvane {

enum class FileKind { None, Owf, Wav };

// Where a whole read's channels come from: the file, mapped. A channel's
// samples are decoded only when asked for, and not at all where the file holds
// them as this machine does (they are then the mapping itself).
class ChannelSource {
public:
    virtual ~ChannelSource() = default;
    virtual int channelCount() const = 0;
    // The samples each channel holds.
    virtual std::size_t frames() const = 0;
    // `count` samples from `first` (within frames()) of channel `channel`, from 1.
    virtual Samples samples(int channel, std::size_t first, std::size_t count) const = 0;
};

struct Recording {
    QString name;
    FileKind kind = FileKind::None;        // None: no reader ran, or the header was refused
    bool ok = false;                       // the reader's result: header valid and samples taken
    T_OWF_HEADER owf;                      // the header of an OWF file
    T_WAV_HEADER wav;                      // the header of a WAV file
    // The samples of the channel in use: for a listing, those it took into the
    // read state's buffer; for a whole read, the channel chosen (the first by
    // default; none yet, `channel` 0, where the read was asked for none).
    Samples samples;
    std::shared_ptr<const ChannelSource> source; // a whole read: every channel's samples
    int channel = 1;                             // the channel `samples` holds, from 1
    // A whole read: the samples a channel the header announces (OWF, WAV); the
    // file may hold fewer.
    std::uint64_t announced = 0;
    QString sampleFormat = QStringLiteral("pcm16"); // "pcm8", "pcm16", ... "float32", "float64"
    int sampleBits = 16;                            // of the stored samples
    std::optional<std::uint32_t> sampleRate;        // a WAV file's, from its fmt chunk (a whole read)
    bool stopped = false;                           // the user ended the read early
    QStringList headerLines;                        // the header as the listing showed it
    // A derived recording (a filter's output): `samples` (and `channels`) hold
    // doubles, values in the recording's units where its file gives units per
    // count, else on the stored samples' own scale; `derivation` says how they
    // were made ("low-pass 40 Hz, order 4"); sampleFormat and sampleBits stay
    // those of the file. Empty for a file's own samples.
    QString derivation;
    // A derived recording: the units per count of the file's samples (0: none),
    // which brings its values back to counts.
    double sourceUnitsPerCount = 0;

    // The number of channels: 1 for a listing.
    int channelCount() const { return source ? source->channelCount() : 1; }
    // The samples of each channel, whichever is in use.
    std::size_t frames() const { return source ? source->frames() : samples.size(); }
    // Makes channel `oneBased` the one in use (its samples taken from the
    // source, the previous channel's let go); false when there is no such channel.
    bool useChannel(int oneBased);
    // Makes channel `oneBased` the one in use without taking its samples: a
    // whole read's channel that must be decoded is left in the file, `samples`
    // empty, and channelSamples decodes the blocks asked for. For a product
    // that takes the channel a block at a time only; false when there is no
    // such channel.
    bool pointAt(int oneBased);
    // `count` samples from `first` of channel `oneBased` (which must exist),
    // without making it the one in use: a block of another channel is decoded
    // alone.
    Samples channelSamples(int oneBased, std::size_t first, std::size_t count) const;

    // Seconds from one sample to the next: the OWF period when finite and above
    // zero, 1 / the sample rate for a WAV file whose rate is not 0; else 0.
    double secondsPerSample() const;
    bool derived() const { return !derivation.isEmpty(); }
    // The OWF file's units per count when finite and not zero; else 0. A
    // derived recording's values are in units already: 1 where its file has
    // units per count, else 0.
    double unitsPerCount() const;
    // The OWF file's Units text (empty for a WAV file).
    QString units() const;
};

} // namespace kelvane
