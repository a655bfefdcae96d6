// What must hold for any bytes given to the readers and the conversion. The fuzz
// targets and the randomized tests both check it. The readers take a file name,
// so each input is written to a scratch file whose name carries the extension
// that picks the reader.
#pragma once

#include "conversion/wav_conversion.h"
#include "export/recording_export.h"
#include "reading/readers.h"
#include "records/byte_order.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace kelvane::fuzz {

inline QString scratchFile(const char* name) {
    static const QTemporaryDir dir;
    return dir.filePath(QLatin1String(name));
}

// Writes the input as input.owf or input.wav.
inline QString writeInput(const std::uint8_t* data, std::size_t size, bool owf) {
    static const QString owfPath = scratchFile("input.owf");
    static const QString wavPath = scratchFile("input.wav");
    const QString& path = owf ? owfPath : wavPath;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path;
}

// Gathers what a read reports.
class CheckingView final : public ReadView {
public:
    explicit CheckingView(bool listing) : listing_(listing) {}
    void clearListing() override { values = 0; }
    void addLine(std::string_view line) override {
        if (line.rfind("Data points read: ", 0) == 0) {
            countLine = std::stoi(std::string(line.substr(18)));
            inValues = false;
        } else if (inValues) {
            values += static_cast<int>(std::count(line.begin(), line.end(), ' '));
        } else if (line.empty()) {
            inValues = true;
        }
    }
    void showError(const QString&) override { ++errors; }
    void setConvertEnabled(bool enabled) override { convertEnabled = enabled; }
    bool listsSamples() const override { return listing_; }
    bool stopAfterSample() override {
        ++samples;
        return false;
    }

    int values = 0;
    int errors = 0;
    int samples = 0;
    int countLine = -1;
    bool convertEnabled = false;

private:
    bool listing_;
    bool inValues = false;
};

// Lists `data` as an OWF or a WAV file. Either it is refused with one error, or
// the values listed, the samples taken and the count shown all equal what the
// file holds after its header, up to the bound. Returns what failed, or "".
inline std::string checkListing(const std::uint8_t* data, std::size_t size, bool owf,
                                ReadState& state) {
    CheckingView view(true);
    const bool ok = readFile(writeInput(data, size, owf), state, view);
    if (!ok)
        return view.errors == 1 ? ""
                                : "a refused file gave " + std::to_string(view.errors) + " errors";
    const std::size_t header = owf ? T_OWF_HEADER::SIZE : T_WAV_HEADER::SIZE;
    const int bound = owf ? state.MAXDATA : MAX_DATA;
    const int held = std::min(static_cast<int>((size - header) / 2), bound);
    if (view.errors != 0 || view.countLine != held || view.values != held || view.samples != held)
        return "listed " + std::to_string(view.values) + " values, counted " +
               std::to_string(view.countLine) + ", file holds " + std::to_string(held);
    for (int i = 0; i < held; ++i)
        if (state.DATABUFFER[static_cast<std::size_t>(i)] != le::i16(data + header + 2 * i))
            return "sample " + std::to_string(i) + " differs from the file";
    if (std::any_of(state.DATABUFFER.begin() + held, state.DATABUFFER.begin() + MAX_DATA + 1,
                    [](std::int16_t v) { return v != 0; }))
        return "the buffer holds values past the samples taken";
    return "";
}

// Reads `data` as an OWF recording and converts it with every multiplier: each
// file is 120044 bytes at the header's rate, every sample is the exact product
// or, when that does not fit, the nearest 16-bit value, and the clipped count
// says how many. Returns what failed, or "".
inline std::string checkConversion(const std::uint8_t* data, std::size_t size, ReadState& state) {
    CheckingView view(false);
    if (!readFile(writeInput(data, size, true), state, view) || !view.convertEnabled)
        return "";
    const auto rate = conversion::sampleRate(state.OWF_HDR.SEC_PER_SAMPLE);
    if (!rate)
        return "";
    for (int multiplier : conversion::MULTIPLIERS) {
        const auto image = conversion::buildWav(*rate, state.DATABUFFER.data(), multiplier);
        if (image.bytes.size() != 120044 || image.header.DWSAMPPERSEC != *rate)
            return "a malformed file";
        const auto* samples = reinterpret_cast<const std::uint8_t*>(image.bytes.constData()) + 44;
        int clipped = 0;
        for (int i = 0; i < conversion::SAMPLES_WRITTEN; ++i) {
            const long exact = long{state.DATABUFFER[static_cast<std::size_t>(i)]} * multiplier;
            const long written = le::i16(samples + 2 * i);
            clipped += exact != written;
            if (exact != written && written != (exact > 0 ? 32767 : -32768))
                return "sample " + std::to_string(i) + " wrapped around";
        }
        if (clipped != image.clipped)
            return "the clipped count is wrong";
    }
    return "";
}

// Reads `data` as an OWF or a WAV file and exports what it took: the CSV has
// one row a sample with the sample in its counts (OWF) or value (WAV) column,
// and the JSON parses back to the same samples. Returns what failed, or "".
inline std::string checkExport(const std::uint8_t* data, std::size_t size, bool owf,
                               ReadState& state) {
    CheckingView view(false);
    const Recording recording = readRecording(writeInput(data, size, owf), state, view);
    if (!recording.ok)
        return "";
    const QList<QByteArray> rows = exporting::csv(recording).split('\n');
    if (static_cast<std::size_t>(rows.size()) != recording.samples.size() + 2 ||
        !rows.back().isEmpty())
        return "the CSV has " + std::to_string(rows.size()) + " lines";
    for (std::size_t i = 0; i < recording.samples.size(); ++i) {
        const QList<QByteArray> fields = rows[static_cast<qsizetype>(i) + 1].split(',');
        if (fields.size() != (owf ? 4 : 3) || fields[0].toLongLong() != static_cast<long long>(i) ||
            fields[2].toInt() != recording.samples[i])
            return "CSV row " + std::to_string(i) + " is wrong";
    }
    const QJsonArray samples =
        QJsonDocument::fromJson(exporting::json(recording)).object()["samples"].toArray();
    if (static_cast<std::size_t>(samples.size()) != recording.samples.size())
        return "the JSON holds " + std::to_string(samples.size()) + " samples";
    for (std::size_t i = 0; i < recording.samples.size(); ++i)
        if (samples[static_cast<qsizetype>(i)].toInt() != recording.samples[i])
            return "JSON sample " + std::to_string(i) + " is wrong";
    return "";
}

} // namespace kelvane::fuzz
