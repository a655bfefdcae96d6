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

} // namespace kelvane::test
