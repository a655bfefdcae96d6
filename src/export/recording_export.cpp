#include "export/recording_export.h"

#include "export/number_text.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "reading/messages.h"
#include "reading/readers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace kelvane::exporting {

namespace {

bool plainIdentifier(const std::string& text) {
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return true;
}

// The times index x period, as std::to_chars writes them, fast: a period that
// came from a float is m x 2^-f exactly, so each time is the integer
// index x m x 5^f shifted f decimal places, exact in a double. When that integer
// has at most 15 significant digits, its digits are the shortest text that reads
// back (no shorter decimal lies within half a unit of its last place), and they
// are written as an integer's; otherwise, and where to_chars would choose the
// exponent form, to_chars writes the time.
//
// A WAV file's times are index / rate, one correctly rounded division. Where the
// rate is 2^a x 5^b, each time is the integer index x (10^k / rate) shifted k
// places, written the same fast way.
class TimeColumn {
public:
    TimeColumn(double period, std::size_t count) : period_(period) {
        if (!(period > 0) || !std::isfinite(period) || count == 0)
            return;
        int exponent = 0;
        const double fraction = std::frexp(period, &exponent);
        auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
        int shift = 53 - exponent; // period = mantissa x 2^-shift
        while (mantissa % 2 == 0 && shift > 0) {
            mantissa /= 2;
            --shift;
        }
        if (shift < 1 || shift > 27)
            return;
        unsigned __int128 scale = mantissa;
        for (int i = 0; i < shift; ++i)
            scale *= 5;
        if (scale * (count - 1) >= 1'000'000'000'000'000ULL)
            return; // more than 15 digits
        scale_ = static_cast<std::uint64_t>(scale);
        places_ = shift;
    }

    // Times index / rate.
    static TimeColumn ofRate(std::uint32_t rate) {
        TimeColumn column(0, 0);
        column.rate_ = rate;
        if (rate == 0)
            return column;
        int twos = 0, fives = 0;
        std::uint32_t rest = rate;
        for (; rest % 2 == 0; rest /= 2)
            ++twos;
        for (; rest % 5 == 0; rest /= 5)
            ++fives;
        const int places = std::max(twos, fives);
        if (rest != 1 || places > 15)
            return column;
        std::uint64_t power = 1;
        for (int i = 0; i < places; ++i)
            power *= 10;
        column.scale_ = power / rate;
        column.places_ = places;
        column.limit_ = 1'000'000'000'000'000ULL / column.scale_;
        return column;
    }

    char* write(char* at, std::int64_t index) const {
        if (places_ > 0 && static_cast<std::uint64_t>(index) < limit_)
            if (char* end = writeExact(at, static_cast<std::uint64_t>(index) * scale_))
                return end;
        if (rate_ != 0)
            return writeNumber(at, static_cast<double>(index) / rate_);
        return writeNumber(at, static_cast<double>(index) * period_);
    }

private:
    // nullptr where to_chars would write the exponent form.
    char* writeExact(char* at, std::uint64_t scaled) const {
        if (scaled == 0) {
            *at = '0';
            return at + 1;
        }
        char digits[24];
        const int length =
            static_cast<int>(std::to_chars(digits, digits + sizeof digits, scaled).ptr - digits);
        int significant = length;
        while (digits[significant - 1] == '0')
            --significant;
        const int whole = length - places_; // digits before the point; <= 0: none
        const int leadingZeros = std::max(0, -whole);
        const int fraction = leadingZeros + std::max(0, significant - std::max(whole, 0));
        const int fixedLength = std::max(whole, 1) + (fraction > 0 ? 1 + fraction : 0);
        const int exponent = whole - 1;
        const int scientificLength =
            significant + (significant > 1 ? 1 : 0) + 2 + (std::abs(exponent) >= 100 ? 3 : 2);
        if (fixedLength > scientificLength)
            return nullptr;
        if (whole > 0) {
            at = std::copy_n(digits, whole, at);
        } else {
            *at++ = '0';
        }
        if (fraction > 0) {
            *at++ = '.';
            at = std::fill_n(at, leadingZeros, '0');
            const int from = std::max(whole, 0);
            at = std::copy(digits + from, digits + significant, at);
        }
        return at;
    }

    double period_;
    std::uint32_t rate_ = 0; // not 0: a WAV file's rate, times are index / rate
    std::uint64_t scale_ = 0;
    std::uint64_t limit_ = UINT64_MAX; // indices below it have at most 15 digits scaled
    int places_ = 0;                   // 0: no exact form; to_chars writes every time
};

// The value column, counts x units per count: each count met is written once
// and its text copied after.
class ValueColumn {
public:
    explicit ValueColumn(double unitsPerCount) : unitsPerCount_(unitsPerCount) {}
    char* write(char* at, std::int16_t counts) {
        std::uint32_t& entry = made_[static_cast<std::uint16_t>(counts)];
        if (entry == 0) {
            char text[NUMBER_ROOM];
            const double value = counts * unitsPerCount_;
            const char* end = std::isfinite(value) ? writeNumber(text, value) : text;
            entry = static_cast<std::uint32_t>(texts_.size()) << 8 |
                    static_cast<std::uint32_t>(end - text) | 0x80u;
            texts_.append(text, static_cast<std::size_t>(end - text));
        }
        const std::size_t length = entry & 0x7Fu;
        return std::copy_n(texts_.data() + (entry >> 8), length, at);
    }

private:
    double unitsPerCount_;
    std::vector<std::uint32_t> made_ =
        std::vector<std::uint32_t>(65536); // offset << 8 | 0x80 | length
    std::string texts_;
};

QJsonValue number(double value) {
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

} // namespace

// A column name from header text, kept readable: control characters (line
// ends among them) become spaces, so that the header stays one line.
std::string readableName(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            out += ' ';
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) < 0xA0) { // U+0080..U+009F
            out += ' ';
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

// A CSV field: as it is when it is a plain identifier, else quoted with any
// quote doubled.
namespace {
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}
} // namespace

std::string csvField(const std::string& text) {
    return plainIdentifier(text) ? text : quoted(text);
}

std::string csvText(const std::string& text) {
    return text.find_first_of(",\"\r\n") == std::string::npos ? text : quoted(text);
}

std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

QByteArray csv(const Recording& recording) {
    return recording.frames() == 0 ? csv(recording, 0, 0)
                                   : csv(recording, 0, recording.frames() - 1);
}

namespace {

// The rows of `count` samples from `first` of the channel `recording` uses, at
// `at`, each led by `channel` when it is not 0; returns the end.
char* csvRows(const Recording& recording, std::size_t first, std::size_t count, int channel,
              const TimeColumn& times, ValueColumn& values, char* at) {
    const bool owf = recording.kind == FileKind::Owf;
    const double period = recording.secondsPerSample(); // 0 when unknown
    const Samples rows =
        count == 0
            ? Samples()
            : recording.channelSamples(channel != 0 ? channel : recording.channel, first, count);
    char lead[NUMBER_ROOM];
    std::size_t leadSize = 0;
    if (channel != 0) {
        char* end = std::to_chars(lead, lead + NUMBER_ROOM - 1, channel).ptr;
        *end++ = ',';
        leadSize = static_cast<std::size_t>(end - lead);
    }
    auto index = static_cast<std::int64_t>(first);
    rows.visit([&](auto samples) {
        for (const auto sample : samples) {
            at = std::copy_n(lead, leadSize, at);
            at = std::to_chars(at, at + NUMBER_ROOM, index).ptr;
            *at++ = ',';
            if (period > 0)
                at = times.write(at, index);
            *at++ = ',';
            if constexpr (std::is_integral_v<decltype(sample)>) {
                at = std::to_chars(at, at + NUMBER_ROOM, sample).ptr;
                if (owf) { // OWF samples are 16-bit counts
                    *at++ = ',';
                    at = values.write(at, sample);
                }
            } else {
                at = std::isfinite(sample) ? writeNumber(at, sample) : at;
            }
            *at++ = '\n';
            ++index;
        }
    });
    return at;
}

} // namespace

// The header row, then the rows of each channel in turn when `channels` (each
// with the channel's number first), else of the channel in use.
bool writeCsv(const Recording& recording, std::size_t first, std::size_t last, bool channels,
              const ByteSink& sink) {
    const bool owf = recording.kind == FileKind::Owf;
    const double period = recording.secondsPerSample(); // 0 when unknown
    std::string header = channels ? "channel," : "";
    if (recording.derived()) {
        // Values alone: the samples are no longer counts.
        const std::string units = owf ? readableName(fieldText(recording.owf.UNITS)) : "";
        header += "index,time_s," + csvField(units.empty() ? "value" : "value_" + units) + '\n';
    } else if (owf) {
        const std::string units = readableName(fieldText(recording.owf.UNITS));
        header +=
            "index,time_s,counts," + csvField(units.empty() ? "value" : "value_" + units) + '\n';
    } else {
        header += "index,time_s,value\n";
    }
    const std::size_t count = recording.frames() == 0 ? 0 : last - first + 1;
    const TimeColumn times =
        owf ? TimeColumn(period, first + count)
            : TimeColumn::ofRate(recording.sampleRate.value_or(recording.wav.DWSAMPPERSEC));
    ValueColumn values(recording.owf.UNITS_PER_COUNT);
    const int channelCount = channels ? recording.channelCount() : 1;
    if (!sink(header))
        return false;
    // Written a block of rows at a time into a buffer with room for each
    // row's five numbers and their separators.
    constexpr std::size_t BLOCK = 1 << 14;
    constexpr std::size_t ROW = 5 * NUMBER_ROOM;
    std::vector<char> buffer(std::min(count, BLOCK) * ROW);
    // Each channel's rows taken a block at a time: a channel other than the
    // one in use is decoded a block at a time too.
    for (int c = 1; c <= channelCount; ++c) {
        for (std::size_t done = 0; done < count; done += BLOCK) {
            const std::size_t rows = std::min(BLOCK, count - done);
            const char* end = csvRows(recording, first + done, rows, channels ? c : 0, times,
                                      values, buffer.data());
            if (!sink({buffer.data(), static_cast<std::size_t>(end - buffer.data())}))
                return false;
        }
    }
    return true;
}

QByteArray csv(const Recording& recording, std::size_t first, std::size_t last) {
    QByteArray out;
    writeCsv(recording, first, last, false, appendTo(out));
    return out;
}

QByteArray csvOfChannels(const Recording& recording, std::size_t first, std::size_t last) {
    QByteArray out;
    writeCsv(recording, first, last, true, appendTo(out));
    return out;
}

bool writeJson(const Recording& recording, std::size_t first, std::size_t end, bool span,
               int channel, const ByteSink& sink) {
    QJsonObject header;
    QJsonValue sampleRate(QJsonValue::Null);
    QJsonValue unitsPerCount(QJsonValue::Null);
    if (recording.kind == FileKind::Owf) {
        const T_OWF_HEADER& h = recording.owf;
        header.insert("Signature", text(fieldText(h.ID)));
        header.insert("Test Type", text(latin1Char(h.TESTTYPE)));
        header.insert("Serial Number", text(fieldText(h.SER_NUM)));
        header.insert("Units", text(fieldText(h.UNITS)));
        header.insert("Bits", h.BITS);
        header.insert("Offset", h.OFFSET);
        header.insert("Max Data", static_cast<qint64>(h.MAX_DATA));
        header.insert("ADCrate", number(adcRate(h.SEC_PER_SAMPLE)));
        header.insert("Units per count", number(h.UNITS_PER_COUNT));
        header.insert("Seconds per sample", number(h.SEC_PER_SAMPLE));
        if (recording.secondsPerSample() > 0)
            sampleRate = number(1.0 / recording.secondsPerSample());
        unitsPerCount = number(h.UNITS_PER_COUNT);
    } else {
        const T_WAV_HEADER& h = recording.wav;
        // An RF64 file holds its sizes in its ds64 chunk, and says so there.
        const bool rf64 = fieldText(h.ID) == "RF64";
        auto size = [rf64](std::uint32_t value) {
            return rf64 ? QJsonValue(QStringLiteral("in ds64"))
                        : QJsonValue(static_cast<qint64>(value));
        };
        header.insert("Signature", text(fieldText(h.ID)));
        header.insert("File Size", size(h.DWFILESIZE));
        header.insert("id2", text(fieldText(h.ID2)));
        header.insert("ID2 Size", static_cast<qint64>(h.DWID2SIZE));
        header.insert("Format Category", h.WFMTTAG);
        header.insert("Channels", h.WCHANNELS);
        header.insert("Samples Per Second", static_cast<qint64>(h.DWSAMPPERSEC));
        header.insert("Data Block Size", size(h.DWDATASIZE));
        header.insert("Average Bytes Per Second", static_cast<qint64>(h.DWAVGBYTESPERSEC));
        header.insert("Bits Per Sample", h.WBITSPERSAMPLE);
        header.insert("id3", text(fieldText(h.ID3)));
        header.insert("Data Size", size(h.DWDATASIZE));
        if (const std::uint32_t rate = recording.sampleRate.value_or(h.DWSAMPPERSEC))
            sampleRate = static_cast<qint64>(rate);
    }
    QJsonObject root;
    root.insert("file", text(platform::displayText(recording.name)));
    if (channel != 0)
        root.insert("channel", channel);
    root.insert("format", recording.kind == FileKind::Owf ? "owf" : "wav");
    root.insert("header", header);
    root.insert("sample_rate", sampleRate);
    // A derived recording's samples are values in units, no longer counts.
    if (recording.derived())
        root.insert("derivation", recording.derivation);
    root.insert("units_per_count",
                recording.derived() ? QJsonValue(QJsonValue::Null) : unitsPerCount);
    if (span)
        root.insert("span", QJsonObject{{"first", static_cast<qint64>(first)},
                                        {"last", static_cast<qint64>(end) - 1}});
    root.insert("samples", QJsonArray());
    // The object as Qt writes it, its samples written in between a block at a
    // time, each block as Qt writes an array of them. Inside a JSON string a
    // quote is escaped, so this text marks the member itself.
    const QByteArray whole = QJsonDocument(root).toJson(QJsonDocument::Compact) + '\n';
    static constexpr char MEMBER[] = "\"samples\":[";
    const qsizetype at = whole.indexOf(MEMBER) + qsizetype(sizeof MEMBER) - 1;
    if (!sink({whole.constData(), static_cast<std::size_t>(at)}))
        return false;
    constexpr std::size_t BLOCK = 1 << 14;
    const std::size_t held = std::min(end, recording.frames());
    for (std::size_t from = first; from < held; from += BLOCK) {
        QJsonArray samples;
        const int inUse = channel != 0 ? channel : recording.channel;
        recording.channelSamples(inUse, from, std::min(BLOCK, held - from))
            .visit([&samples](auto values) {
                for (const auto sample : values)
                    samples.append(number(sample));
            });
        const QByteArray text = QJsonDocument(samples).toJson(QJsonDocument::Compact);
        // "[a,b]" less its brackets, after a comma from the second block on.
        const std::string_view inner(text.constData() + 1,
                                     static_cast<std::size_t>(text.size() - 2));
        if ((from != first && !sink(",")) || !sink(inner))
            return false;
    }
    return sink({whole.constData() + at, static_cast<std::size_t>(whole.size() - at)});
}

QByteArray json(const Recording& recording, int channel) {
    QByteArray out;
    writeJson(recording, 0, recording.frames(), false, channel, appendTo(out));
    return out;
}

QByteArray json(const Recording& recording, std::size_t first, std::size_t last, int channel) {
    QByteArray out;
    writeJson(recording, first, last + 1, true, channel, appendTo(out));
    return out;
}

std::optional<QString> exportFile(const QString& input, const QString& output, bool asJson,
                                  ReaderChoice choice) {
    const auto state = std::make_unique<ReadState>();
    QString why;
    const auto recording = readWhole(input, *state, why, choice);
    if (!recording)
        return why;
    // Written as it is made: a long recording's text is never held whole.
    platform::OutputFile file;
    std::optional<platform::WriteError> failure = file.open(output);
    const ByteSink sink = [&](std::string_view bytes) {
        failure = file.write(bytes);
        return !failure;
    };
    if (!failure) {
        const std::size_t size = recording->frames();
        if (asJson)
            writeJson(*recording, 0, size, false, 0, sink);
        else
            writeCsv(*recording, 0, size == 0 ? 0 : size - 1, false, sink);
    }
    if (!failure)
        failure = file.commit();
    if (failure)
        return messages::cannotWrite(output, failure->reason);
    return std::nullopt;
}

} // namespace kelvane::exporting
