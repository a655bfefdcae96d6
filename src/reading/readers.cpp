#include "reading/readers.h"

#include "reading/text_view.h"

#include "platform/files.h"
#include "platform/mapped_file.h"
#include "reading/file_ext.h"
#include "reading/float_text.h"
#include "reading/messages.h"
#include "reading/sample_listing.h"
#include "reading/whole_samples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace kelvane {

namespace {

constexpr std::int32_t MIN_OWF_COUNT = 100;
constexpr double MIN_ADC_RATE = 500;
constexpr double MAX_ADC_RATE = 5000;
constexpr double DEFAULT_ADC_RATE = 2400;

void addLine(ReadView& view, const char* prefix, const std::string& value) {
    view.addLine(prefix + value);
}

// A read that fails once the buffer was cleared disables Convert: silence is
// never converted under a rejected file's header.
bool refuse(ReadView& view, const QString& text) {
    view.setConvertEnabled(false);
    view.showError(text);
    return false;
}

// An input opened for a reader. What was read ahead (to tell the file's kind
// from its first bytes, with the samples in the same read) is handed out before
// the file is read further.
class Input {
public:
    bool open(const QString& name) { return file_.open(name); }
    // Reads from `bytes` (a whole mapped file), which must outlive the input.
    void useBytes(std::span<const std::uint8_t> bytes) {
        ahead_ = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<qsizetype>(bytes.size()));
        at_ = 0;
        atEnd_ = true;
    }
    QString error() const { return file_.error(); }
    // Reads up to `count` bytes now, to be handed out by take().
    bool readAhead(qint64 count) {
        auto bytes = file_.read(count);
        if (!bytes)
            return false;
        ahead_ = std::move(*bytes);
        at_ = 0;
        atEnd_ = ahead_.size() < count;
        return true;
    }
    QByteArrayView ahead() const { return QByteArrayView(ahead_).sliced(at_); }
    // Up to `count` bytes; fewer only at the end of the file. nullopt on a read error.
    std::optional<QByteArray> take(qint64 count) {
        const qint64 held = std::min<qint64>(count, ahead_.size() - at_);
        if (held == count || atEnd_) {
            // Without a copy: the bytes stay in this input while they are used.
            const qint64 from = at_;
            at_ += held;
            return QByteArray::fromRawData(ahead_.constData() + from, held);
        }
        auto rest = file_.read(count - held);
        if (!rest || held == 0)
            return rest;
        QByteArray bytes = ahead_.sliced(at_, held) + *rest;
        at_ += held;
        return bytes;
    }

private:
    platform::InputFile file_;
    QByteArray ahead_;
    qint64 at_ = 0;
    bool atEnd_ = false; // the read ahead met the end of the file
};

// The bytes that tell a file's kind, and as many as any reader takes: a header
// and the most samples it lists, in one read.
constexpr qint64 READ_AHEAD =
    static_cast<qint64>(std::max(T_OWF_HEADER::SIZE, T_WAV_HEADER::SIZE)) + 2 * MAX_DATA;

// The steps every reader starts with: the file must exist, the buffer is
// cleared, the file is opened. Reports a failure to the view and returns false;
// `opened` tells whether the file could be opened.
bool openInput(const QString& name, ReadState& state, ReadView& view, Input& input,
               bool* opened = nullptr) {
    if (opened)
        *opened = false;
    if (!platform::fileExists(name)) {
        view.showError(messages::notFound(name));
        return false;
    }
    std::fill_n(state.DATABUFFER.begin(), MAX_DATA + 1, std::int16_t{0});
    if (!input.open(name))
        return refuse(view, messages::cannotOpen(name, input.error()));
    if (opened)
        *opened = true;
    return true;
}

// The header at the start of `input`, zero-filled past what the file holds.
template <std::size_t HeaderSize> struct Header {
    std::array<std::uint8_t, HeaderSize> bytes{};
    bool complete = false; // the file held a whole header
};

template <std::size_t HeaderSize>
bool readHeader(const QString& name, Input& input, ReadView& view, Header<HeaderSize>& header) {
    const auto bytes = input.take(HeaderSize);
    if (!bytes)
        return refuse(view, messages::cannotRead(name, input.error()));
    std::memcpy(header.bytes.data(), bytes->constData(), static_cast<std::size_t>(bytes->size()));
    header.complete = bytes->size() == static_cast<qsizetype>(HeaderSize);
    return true;
}

// Refuses a file whose signature is wrong or whose header is incomplete.
bool acceptSignature(const QString& name, bool valid, ReadView& view) {
    return valid || refuse(view, messages::wrongFileType(name));
}

// Reads the samples after the header (at most `bound`) and lists them.
bool takeSamples(const QString& name, Input& input, int bound, ReadState& state, ReadView& view,
                 Recording& recording) {
    const auto data = input.take(2 * static_cast<qint64>(bound));
    if (!data)
        return refuse(view, messages::cannotRead(name, input.error()));
    const SamplesTaken taken = listSamples(*data, bound, state.DATABUFFER.data(), view);
    recording.samples = Samples(std::span<const std::int16_t>(
        state.DATABUFFER.data(), static_cast<std::size_t>(taken.count)));
    recording.stopped = taken.stopped;
    recording.ok = true;
    return true;
}

// The OWF reader on an opened input.
Recording readOwfFrom(const QString& name, Input& input, ReadState& state, ReadView& view) {
    Recording recording;
    recording.name = name;
    Header<T_OWF_HEADER::SIZE> header;
    if (!readHeader(name, input, view, header))
        return recording;
    T_OWF_HEADER& hdr = state.OWF_HDR = T_OWF_HEADER::decode(header.bytes.data());
    view.clearListing();
    if (hdr.MAX_DATA > MAX_DATA || hdr.MAX_DATA < MIN_OWF_COUNT)
        hdr.MAX_DATA = MAX_DATA;
    state.MAXDATA = hdr.MAX_DATA;
    const std::string id = fieldText(hdr.ID);
    view.addLine(id);
    if (!acceptSignature(name, header.complete && id == "WAVEFORM", view))
        return recording;
    view.setConvertEnabled(true);
    recording.kind = FileKind::Owf;
    recording.owf = hdr;

    addLine(view, "Test Type: ", latin1Char(hdr.TESTTYPE));
    addLine(view, "Serial Number: ", fieldText(hdr.SER_NUM));
    addLine(view, "Units: ", fieldText(hdr.UNITS));
    addLine(view, "Bits: ", std::to_string(hdr.BITS));
    addLine(view, "Offset: ", std::to_string(hdr.OFFSET));
    addLine(view, "Max Data: ", std::to_string(hdr.MAX_DATA));

    state.ADCRATE = adcRate(hdr.SEC_PER_SAMPLE);
    const std::string separator = localeDecimalSeparator();
    addLine(view, "ADCrate: ", floatText(state.ADCRATE, 15, separator));
    state.UNITSPERCOUNT = hdr.UNITS_PER_COUNT;
    addLine(view, "Units per count: ", floatText(state.UNITSPERCOUNT, 10, separator));
    view.addLine("");

    if (!takeSamples(name, input, state.MAXDATA, state, view, recording))
        return recording;
    if (!recording.stopped && std::ssize(recording.samples) < state.MAXDATA)
        addLine(view, "Data points expected: ", std::to_string(state.MAXDATA));
    return recording;
}

// The WAV reader on an opened input. The listing takes a RIFF header alone;
// a whole read (`rf64`) takes an RF64 file's too, whose 44 bytes are no header
// the listing knows.
Recording readWavFrom(const QString& name, Input& input, ReadState& state, ReadView& view,
                      bool rf64 = false) {
    Recording recording;
    recording.name = name;
    Header<T_WAV_HEADER::SIZE> header;
    if (!readHeader(name, input, view, header))
        return recording;
    const T_WAV_HEADER& hdr = state.WAV_HDR = T_WAV_HEADER::decode(header.bytes.data());
    view.clearListing();
    const std::string id = fieldText(hdr.ID);
    view.addLine(id);
    if (!acceptSignature(name, header.complete && (id == "RIFF" || (rf64 && id == "RF64")), view))
        return recording;
    view.setConvertEnabled(false);
    recording.kind = FileKind::Wav;
    recording.wav = hdr;

    addLine(view, "File Size: ", std::to_string(hdr.DWFILESIZE));
    addLine(view, "id2: ", fieldText(hdr.ID2));
    addLine(view, "ID2 Size: ", std::to_string(hdr.DWID2SIZE));
    addLine(view, "Format Category: ", std::to_string(hdr.WFMTTAG));
    addLine(view, "Channels: ", std::to_string(hdr.WCHANNELS));
    addLine(view, "Samples Per Second: ", std::to_string(hdr.DWSAMPPERSEC));
    addLine(view, "Data Block Size: ", std::to_string(hdr.DWDATASIZE));
    addLine(view, "Average Bytes Per Second: ", std::to_string(hdr.DWAVGBYTESPERSEC));
    addLine(view, "Bits Per Sample: ", std::to_string(hdr.WBITSPERSAMPLE));
    addLine(view, "id3: ", fieldText(hdr.ID3));
    addLine(view, "Data Size: ", std::to_string(hdr.DWDATASIZE));
    view.addLine("");

    takeSamples(name, input, MAX_DATA, state, view, recording);
    return recording;
}

// Opens `name` and reads it with `from`; a recording of no samples, named,
// where it cannot be opened.
template <typename From>
Recording readOpened(const QString& name, ReadState& state, ReadView& view, From from) {
    Input input;
    if (!openInput(name, state, view, input)) {
        Recording none;
        none.name = name;
        return none;
    }
    return from(name, input, state, view);
}

} // namespace

Recording readOwf(const QString& name, ReadState& state, ReadView& view) {
    return readOpened(name, state, view, readOwfFrom);
}

Recording readWav(const QString& name, ReadState& state, ReadView& view) {
    return readOpened(name, state, view,
                      [](const QString& n, Input& input, ReadState& s, ReadView& v) {
                          return readWavFrom(n, input, s, v);
                      });
}

FileKind kindOfName(const QString& name) {
    const QString ext = upperExtension(name);
    return ext == QLatin1String(".OWF")   ? FileKind::Owf
           : ext == QLatin1String(".WAV") ? FileKind::Wav
                                          : FileKind::None;
}

FileKind kindOfHead(QByteArrayView head) {
    if (head.startsWith("WAVEFORM"))
        return FileKind::Owf;
    if (head.size() >= 12 && head.startsWith("RIFF") && head.sliced(8, 4) == "WAVE")
        return FileKind::Wav;
    return FileKind::None;
}

double adcRate(float secondsPerSample) {
    // Written so that zero, not-a-number and infinite rates fall outside the range.
    const double rate = 1.0 / static_cast<double>(secondsPerSample);
    return rate >= MIN_ADC_RATE && rate <= MAX_ADC_RATE ? rate : DEFAULT_ADC_RATE;
}

bool READOWF(const QString& name, ReadState& state, ReadView& view) {
    return readOwf(name, state, view).ok;
}

bool READWAV(const QString& name, ReadState& state, ReadView& view) {
    return readWav(name, state, view).ok;
}

namespace {

// Passes everything on to the view, keeping the header's lines on the way.
class HeaderKeeper final : public ReadView {
public:
    explicit HeaderKeeper(ReadView& view) : view_(view) {}
    void clearListing() override {
        lines.clear();
        view_.clearListing();
    }
    void addLine(std::string_view utf8) override {
        if (!samples_ && !utf8.empty())
            lines << QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        view_.addLine(utf8);
    }
    void showError(const QString& text) override { view_.showError(text); }
    void setConvertEnabled(bool enabled) override { view_.setConvertEnabled(enabled); }
    bool listsSamples() const override { return view_.listsSamples(); }
    void samplesStarting() override {
        samples_ = true;
        view_.samplesStarting();
    }
    bool stopAfterSample() override { return view_.stopAfterSample(); }
    bool mayStop() const override { return view_.mayStop(); }

    QStringList lines;

private:
    ReadView& view_;
    bool samples_ = false;
};

// The reader of `kind` (OWF or WAV) on an opened input, the header's lines kept.
Recording readKeepingHeader(const QString& name, FileKind kind, Input& input, ReadState& state,
                            ReadView& view, bool rf64 = false) {
    HeaderKeeper keeper(view);
    Recording read = kind == FileKind::Owf ? readOwfFrom(name, input, state, keeper)
                                           : readWavFrom(name, input, state, keeper, rf64);
    read.headerLines = std::move(keeper.lines);
    return read;
}

// Reads `name` with the reader of `kind`, whatever its extension.
Recording readAs(const QString& name, FileKind kind, ReadState& state, ReadView& view) {
    Recording none;
    none.name = name;
    if (kind == FileKind::None) {
        view.showError(messages::wrongFileType(name));
        return none;
    }
    Input input;
    if (!openInput(name, state, view, input))
        return none;
    return readKeepingHeader(name, kind, input, state, view);
}

// Reads `name` with the reader its content calls for. The file is opened once
// and read once for its kind, its header and the samples a reader takes.
// `opened` tells whether it could be opened and read; `kind` is what its first
// bytes say.
Recording readByContent(const QString& name, ReadState& state, ReadView& view, bool& opened,
                        FileKind& kind) {
    Recording none;
    none.name = name;
    kind = FileKind::None;
    Input input;
    if (!openInput(name, state, view, input, &opened))
        return none;
    if (!input.readAhead(READ_AHEAD)) {
        opened = false; // as good as not opened: nothing tells what it is
        refuse(view, messages::cannotRead(name, input.error()));
        return none;
    }
    kind = kindOfHead(input.ahead());
    if (kind == FileKind::None) {
        refuse(view, messages::wrongFileType(name));
        return none;
    }
    return readKeepingHeader(name, kind, input, state, view);
}

} // namespace

Recording readRecording(const QString& name, ReadState& state, ReadView& view,
                        ReaderChoice choice) {
    if (choice == ReaderChoice::ByContent) {
        bool opened = false;
        FileKind kind = FileKind::None;
        return readByContent(name, state, view, opened, kind);
    }
    Recording none;
    none.name = name;
    const FileKind kind = kindOfName(name);
    // A missing file is "not found" whatever its name; a reader looks for it
    // itself, so it is looked for here only when no reader runs.
    if (kind == FileKind::None) {
        view.showError(platform::fileExists(name) ? messages::wrongFileType(name)
                                                  : messages::notFound(name));
        return none;
    }
    return readAs(name, kind, state, view);
}

namespace {

// A whole read, the file opened once: mapped, its header listed (quietly) as
// the Read command lists it, then all its samples taken from the same bytes.
// `kind` None: by the file's content.
ContentRead readMapped(const QString& name, FileKind kind, ReadState& state, int channel) {
    ContentRead result;
    if (!platform::fileExists(name)) {
        result.error = messages::notFound(name);
        return result;
    }
    auto file = std::make_shared<platform::MappedFile>();
    if (!file->open(name)) {
        result.error = messages::cannotOpen(name, file->error());
        return result;
    }
    const auto bytes = file->bytes();
    const QByteArrayView head(bytes.data(),
                              static_cast<qsizetype>(std::min<std::size_t>(bytes.size(), 12)));
    // RF64, a WAV file past 4 GB, is read whole but not listed.
    const bool rf64 = head.size() == 12 && head.startsWith("RF64") && head.sliced(8) == "WAVE";
    if (kind == FileKind::None) {
        kind = rf64 ? FileKind::Wav : kindOfHead(head);
        result.kind = kind;
        if (kind == FileKind::None)
            return result;
    }
    result.kind = kind;
    std::fill_n(state.DATABUFFER.begin(), MAX_DATA + 1, std::int16_t{0});
    Input input;
    input.useBytes(bytes);
    TextView view(false);
    Recording recording = readKeepingHeader(name, kind, input, state, view, rf64);
    if (!view.errors.empty()) {
        result.error = QString::fromStdString(view.errors).trimmed();
        return result;
    }
    if (!recording.ok || recording.kind == FileKind::None) {
        result.error = messages::wrongFileType(name);
        return result;
    }
    if (takeWholeSamples(recording, file, result.error, channel))
        result.recording = std::move(recording);
    return result;
}

} // namespace

std::optional<Recording> readWhole(const QString& name, ReadState& state, QString& error,
                                   ReaderChoice choice, int channel) {
    FileKind kind = FileKind::None;
    if (choice == ReaderChoice::ByExtension) {
        kind = kindOfName(name);
        if (kind == FileKind::None) {
            error = platform::fileExists(name) ? messages::wrongFileType(name)
                                               : messages::notFound(name);
            return std::nullopt;
        }
    }
    ContentRead read = readMapped(name, kind, state, channel);
    if (!read.recording) {
        error = read.kind == FileKind::None && read.error.isEmpty() ? messages::wrongFileType(name)
                                                                    : read.error;
        return std::nullopt;
    }
    return std::move(read.recording);
}

ContentRead readWholeByContent(const QString& name, ReadState& state) {
    return readMapped(name, FileKind::None, state, 1);
}

std::optional<std::uint64_t> countWholeSamples(const QString& name, FileKind kind, QString& error) {
    platform::MappedFile file;
    if (!file.open(name)) {
        error = messages::cannotOpen(name, file.error());
        return std::nullopt;
    }
    return wholeSampleCount(kind, file.bytes(), name, error);
}

std::optional<std::uint64_t> countListingValues(const QString& name, FileKind kind,
                                                QString& error) {
    platform::MappedFile file;
    if (!file.open(name)) {
        error = messages::cannotOpen(name, file.error());
        return std::nullopt;
    }
    return listingValueCount(kind, file.bytes(), name, error);
}

bool chooseChannel(Recording& recording, int channel, QString& error) {
    if (recording.useChannel(channel))
        return true;
    error = messages::noSuchChannel(recording.name, recording.channelCount(), channel);
    return false;
}

bool readFile(const QString& name, ReadState& state, ReadView& view) {
    return readRecording(name, state, view).ok;
}

double Recording::secondsPerSample() const {
    if (kind == FileKind::Owf) {
        const double period = owf.SEC_PER_SAMPLE;
        return std::isfinite(period) && period > 0 ? period : 0;
    }
    if (kind == FileKind::Wav) {
        const std::uint32_t rate = sampleRate.value_or(wav.DWSAMPPERSEC);
        return rate != 0 ? 1.0 / rate : 0;
    }
    return 0;
}

bool Recording::useChannel(int oneBased) {
    if (oneBased < 1 || oneBased > channelCount())
        return false;
    if (oneBased == channel)
        return true;
    if (source) {
        samples = Samples(); // one channel at a time
        samples = source->samples(oneBased, 0, source->frames());
    }
    channel = oneBased;
    return true;
}

bool Recording::pointAt(int oneBased) {
    if (oneBased < 1 || oneBased > channelCount())
        return false;
    if (oneBased != channel && source)
        samples = Samples();
    channel = oneBased;
    return true;
}

Samples Recording::channelSamples(int oneBased, std::size_t first, std::size_t count) const {
    // The channel in use from `samples` once taken (pointAt leaves them untaken).
    if (source && (oneBased != channel || samples.size() != source->frames()))
        return source->samples(oneBased, first, count);
    return samples.subspan(first, count);
}

double Recording::unitsPerCount() const {
    if (derived())
        return sourceUnitsPerCount != 0 ? 1 : 0;
    const double units = owf.UNITS_PER_COUNT;
    return kind == FileKind::Owf && std::isfinite(units) ? units : 0;
}

QString Recording::units() const {
    return kind == FileKind::Owf ? QString::fromStdString(fieldText(owf.UNITS)) : QString();
}

} // namespace kelvane
