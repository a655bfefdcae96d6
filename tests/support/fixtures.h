// Small helpers shared by the tests: a scratch folder, fixture files and a view
// that records what a read reports.
#pragma once

#include "reading/readers.h"
#include "tools/owf_image.h"
#include "tools/signal_shapes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace kelvane::test {

class Scratch {
public:
    Scratch() { EXPECT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(file.errorString());
        file.write(bytes);
        return file.fileName();
    }
    QStringList entries() const {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir dir_;
};

inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline std::vector<std::int16_t> ramp(int count, int start = 0) {
    std::vector<std::int16_t> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(start + i);
    return v;
}

// An OWF recording with `count` samples (a ramp from 1) announcing `maxData`.
inline tools::OwfImage owfRecording(int maxData, int count) {
    tools::OwfImage owf;
    owf.secondsPerSample = 1.0f / 2048;
    owf.maxData = maxData;
    owf.samples = ramp(count, 1);
    return owf;
}

// An OWF recording of a known signal: 8192 samples at 4096 a second.
inline QByteArray signalRecording(const tools::Shape& shape,
                                  const std::string& serial = "SN-0001") {
    tools::OwfImage image;
    image.serialNumber = serial;
    image.secondsPerSample = 1.0f / 4096;
    image.maxData = 8192;
    image.samples = tools::makeSignal(shape, 8192, 4096);
    return image.bytes();
}

// Records what a read reports.
class RecordingView : public ReadView {
public:
    void clearListing() override { lines.clear(); }
    void addLine(std::string_view utf8) override { lines.emplace_back(utf8); }
    void showError(const QString& text) override { errors.push_back(text); }
    void setConvertEnabled(bool enabled) override { convertEnabled = enabled; }
    bool stopAfterSample() override { return ++samplesSeen == stopAfter; }

    std::vector<std::string> lines;
    std::vector<QString> errors;
    std::optional<bool> convertEnabled;
    int samplesSeen = 0;
    int stopAfter = -1;
};

// A read of one file through the Read command, with what it reported.
struct Read {
    std::unique_ptr<ReadState> state = std::make_unique<ReadState>();
    RecordingView view;
    bool ok = false;
};

// Reads `path`; the view starts with Convert enabled, so that a change shows.
inline Read readPath(const QString& path, int stopAfter = -1) {
    Read r;
    r.view.convertEnabled = true;
    r.view.stopAfter = stopAfter;
    r.ok = readFile(path, *r.state, r.view);
    return r;
}

// The value lines of a listing: those after the first empty line, up to the count line.
inline std::vector<std::string> valueLines(const std::vector<std::string>& lines) {
    std::vector<std::string> values;
    bool inValues = false;
    for (const auto& line : lines) {
        if (line.rfind("Data points read: ", 0) == 0)
            break;
        if (inValues)
            values.push_back(line);
        else if (line.empty())
            inValues = true;
    }
    return values;
}

// All the values of some value lines, in order.
inline std::vector<int> valuesOf(const std::vector<std::string>& valueLines) {
    std::vector<int> values;
    for (const auto& line : valueLines) {
        std::size_t pos = 0;
        while (pos < line.size()) {
            const std::size_t space = line.find(' ', pos);
            values.push_back(std::stoi(line.substr(pos, space - pos)));
            pos = space + 1;
        }
    }
    return values;
}

// A WAV file written byte by byte: a 16-byte fmt chunk (format 1 for PCM, 3
// for float), then the frames' samples interleaved, `bits` wide, little-endian.
// frames[i][c] is channel c's value in frame i: a stored integer, or a float;
// PCM 8 is stored as the value plus 128.
inline QByteArray wavFile(const std::vector<std::vector<double>>& frames, int bits,
                          bool isFloat = false, std::uint32_t rate = 8000) {
    const std::size_t channels = frames.empty() ? 1 : frames.front().size();
    const std::size_t bytesPer = static_cast<std::size_t>(bits) / 8;
    QByteArray out;
    auto put = [&out](std::uint64_t value, std::size_t size) {
        for (std::size_t b = 0; b < size; ++b)
            out += static_cast<char>((value >> (8 * b)) & 0xFF);
    };
    const std::size_t data = frames.size() * channels * bytesPer;
    out += "RIFF";
    put(36 + data, 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(isFloat ? 3 : 1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * bytesPer, 4);
    put(channels * bytesPer, 2);
    put(static_cast<std::uint64_t>(bits), 2);
    out += "data";
    put(data, 4);
    for (const auto& frame : frames)
        for (const double v : frame) {
            if (isFloat && bits == 32)
                put(std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4);
            else if (isFloat)
                put(std::bit_cast<std::uint64_t>(v), 8);
            else if (bits == 8)
                put(static_cast<std::uint64_t>(static_cast<std::int64_t>(v) + 128), 1);
            else
                put(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), bytesPer);
        }
    return out;
}

} // namespace kelvane::test
