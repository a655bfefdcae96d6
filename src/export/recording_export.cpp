#include "export/recording_export.h"

#include "platform/file_names.h"
#include "reading/readers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <string>

namespace kelvane::exporting {

namespace {

template <typename Number> void appendNumber(std::string& out, Number value) {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

bool plainIdentifier(const std::string& text) {
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return true;
}

// A CSV field: as it is when it is a plain identifier, else quoted with any
// quote doubled.
std::string csvField(const std::string& text) {
    if (plainIdentifier(text))
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

QJsonValue number(double value) {
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

} // namespace

QByteArray csv(const Recording& recording) {
    const bool owf = recording.kind == FileKind::Owf;
    const double period = recording.secondsPerSample(); // 0 when unknown
    const double unitsPerCount = recording.owf.UNITS_PER_COUNT;
    std::string out;
    out.reserve(64 + recording.samples.size() * 40);
    if (owf) {
        const std::string units = fieldText(recording.owf.UNITS);
        out += "index,time_s,counts," + csvField(units.empty() ? "value" : "value_" + units) + '\n';
    } else {
        out += "index,time_s,value\n";
    }
    std::int64_t index = 0;
    for (const std::int16_t sample : recording.samples) {
        appendNumber(out, index);
        out += ',';
        if (period > 0)
            appendNumber(out, static_cast<double>(index) * period);
        out += ',';
        appendNumber(out, sample);
        if (owf) {
            out += ',';
            const double value = sample * unitsPerCount;
            if (std::isfinite(value))
                appendNumber(out, value);
        }
        out += '\n';
        ++index;
    }
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

QByteArray json(const Recording& recording) {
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
        header.insert("Signature", text(fieldText(h.ID)));
        header.insert("File Size", static_cast<qint64>(h.DWFILESIZE));
        header.insert("id2", text(fieldText(h.ID2)));
        header.insert("ID2 Size", static_cast<qint64>(h.DWID2SIZE));
        header.insert("Format Category", h.WFMTTAG);
        header.insert("Channels", h.WCHANNELS);
        header.insert("Samples Per Second", static_cast<qint64>(h.DWSAMPPERSEC));
        header.insert("Data Block Size", static_cast<qint64>(h.DWDATASIZE));
        header.insert("Average Bytes Per Second", static_cast<qint64>(h.DWAVGBYTESPERSEC));
        header.insert("Bits Per Sample", h.WBITSPERSAMPLE);
        header.insert("id3", text(fieldText(h.ID3)));
        header.insert("Data Size", static_cast<qint64>(h.DWDATASIZE));
        if (h.DWSAMPPERSEC != 0)
            sampleRate = static_cast<qint64>(h.DWSAMPPERSEC);
    }
    QJsonArray samples;
    for (const std::int16_t sample : recording.samples)
        samples.append(sample);

    QJsonObject root;
    root.insert("file", text(platform::displayText(recording.name)));
    root.insert("format", recording.kind == FileKind::Owf ? "owf" : "wav");
    root.insert("header", header);
    root.insert("sample_rate", sampleRate);
    root.insert("units_per_count", unitsPerCount);
    root.insert("samples", samples);
    return QJsonDocument(root).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace kelvane::exporting
