// Markers of a recording and the label file that keeps them beside it
// (rec.owf.labels.txt): one marker a line, start TAB end TAB text, times in
// seconds with a '.' decimal, the label-track text that audio editors import
// and export. A point marker has end == start.
//
// Texts are UTF-8 and written as they are; backslashes mean nothing special.
// A tab, line feed or carriage return inside a text is written as its Unicode
// control picture (U+2409, U+240A, U+240D) and read back as itself, so every
// text reads back as it was and a text another tool wrote is written back
// unchanged.
//
// A file read is written back as it was but for what changed: a marker keeps
// its line's bytes while its times and text are those of the line, and the
// lines after it that are not markers (an audio editor's "\ TAB f1 TAB f2"
// frequency line, blank lines, lines that cannot be read) stay after it and
// go with it; a new or edited marker is written with the file's line end. The
// byte-order mark, the lines before the first marker and the markers' order
// in the file stay. A file made here is UTF-8 without a mark, LF line ends.
#pragma once

#include "platform/files.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace kelvane::labels {

struct Marker {
    double start = 0, end = 0; // seconds; end >= start
    QString text;
    // Read from a file: the marker's line as the file held it, its line end
    // included, the lines after it that are not markers, as they were, and its
    // place among the file's markers (-1: not read from a file).
    QByteArray line{}, after{};
    int position = -1;

    bool isPoint() const { return end == start; }
    // The same marker: the same times and text, wherever it was read from.
    friend bool operator==(const Marker& a, const Marker& b) {
        return a.start == b.start && a.end == b.end && a.text == b.text;
    }
};

// A line of a label file that is not a marker.
struct BrokenLine {
    int number = 0;   // from 1
    QByteArray bytes; // as the file held it, without its line end
    QString why;
    friend bool operator==(const BrokenLine&, const BrokenLine&) = default;
};

struct LabelFile {
    std::vector<Marker> markers;
    // Lines that could not be read, to be said; those of a file read are kept
    // in `head` or a marker's `after`, where the file held them.
    std::vector<BrokenLine> broken;
    bool byteOrderMark = false;
    QByteArray head{};         // the lines before the first marker, as they were
    QByteArray lineEnd = "\n"; // the file's: "\r\n" where its first line ends so
};

// The label file of the recording `name`: NAME.labels.txt.
QString labelFileName(const QString& recording);

LabelFile parse(const QByteArray& bytes);
// The file's bytes: markers in the order the file held them (a new one after
// the marker before it in the vector), each unchanged one as it was read.
QByteArray bytesOf(const LabelFile& file);

// The text of a marker as one line of the file, without its line end.
QByteArray lineOf(const Marker& marker);

// A time as the file writes it: the shortest decimal that reads back to the
// same double, without an exponent ("0.1", "12", "0.0000001").
QByteArray timeText(double seconds);

// "NAME:LINE: WHY", the report of a broken line.
QString brokenLineMessage(const QString& name, const BrokenLine& line);

// The bytes of the label file `name`: none when there is no file; nullopt
// with the reason in `why` when it exists but cannot be read.
std::optional<QByteArray> readBytes(const QString& name, QString& why);

// The label file `name`: empty when there is none; nullopt with the reason in
// `why` when it exists but cannot be read.
std::optional<LabelFile> read(const QString& name, QString& why);

// Writes `file` as the whole of `name`, all or nothing.
std::optional<platform::WriteError>
write(const QString& name, const LabelFile& file,
      platform::Existing existing = platform::Existing::Replace);

} // namespace kelvane::labels
