#include "reading/labels.h"

#include "reading/messages.h"

#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

namespace kelvane::labels {

namespace {

// Tab, line feed and carriage return would end the text's field or its line;
// they are written as their control pictures (U+2409, U+240A, U+240D) and read
// back as themselves. Nothing else is changed, backslashes included, so that
// texts from other tools come back as they were.
constexpr char16_t TAB_PICTURE = 0x2409;
constexpr char16_t LINE_FEED_PICTURE = 0x240A;
constexpr char16_t CARRIAGE_RETURN_PICTURE = 0x240D;

QByteArray written(QString text) {
    text.replace(u'\t', QChar(TAB_PICTURE))
        .replace(u'\n', QChar(LINE_FEED_PICTURE))
        .replace(u'\r', QChar(CARRIAGE_RETURN_PICTURE));
    return text.toUtf8();
}

QString readBack(QString text) {
    return text.replace(QChar(TAB_PICTURE), u'\t')
        .replace(QChar(LINE_FEED_PICTURE), u'\n')
        .replace(QChar(CARRIAGE_RETURN_PICTURE), u'\r');
}

std::optional<double> timeOf(QByteArrayView field) {
    double value = 0;
    const char* end = field.data() + field.size();
    const auto [at, error] = std::from_chars(field.data(), end, value);
    if (error != std::errc() || at != end || field.isEmpty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The marker a line holds, or why it holds none.
std::optional<Marker> markerOf(QByteArrayView line, QString& why) {
    const qsizetype tab1 = line.indexOf('\t');
    if (tab1 < 0) {
        why = QStringLiteral("not start, end and text separated by tabs");
        return std::nullopt;
    }
    qsizetype tab2 = line.sliced(tab1 + 1).indexOf('\t');
    tab2 = tab2 < 0 ? line.size() : tab1 + 1 + tab2;
    const auto start = timeOf(line.sliced(0, tab1));
    const auto end = timeOf(line.sliced(tab1 + 1, tab2 - tab1 - 1));
    if (!start || !end) {
        why = QStringLiteral("start and end are not times in seconds");
        return std::nullopt;
    }
    if (*end < *start) {
        why = QStringLiteral("the end is before the start");
        return std::nullopt;
    }
    const QByteArrayView text = tab2 < line.size() ? line.sliced(tab2 + 1) : QByteArrayView();
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    Marker marker{*start, *end, readBack(decode(text))};
    if (decode.hasError()) {
        why = QStringLiteral("the text is not UTF-8");
        return std::nullopt;
    }
    return marker;
}

} // namespace

QString labelFileName(const QString& recording) {
    return recording + QStringLiteral(".labels.txt");
}

QByteArray timeText(double seconds) {
    char digits[400];
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed);
    return error == std::errc() ? QByteArray(digits, end - digits) : QByteArray("0");
}

QByteArray lineOf(const Marker& marker) {
    return timeText(marker.start) + '\t' + timeText(marker.end) + '\t' + written(marker.text);
}

namespace {

// The line without its line end.
QByteArrayView withoutEnd(QByteArrayView line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// An audio editor's frequency line, "\ TAB f1 TAB f2", of the label before it.
bool isFrequencyLine(QByteArrayView line) {
    return line.startsWith("\\\t");
}

// Whether `marker` is still what its line holds.
bool unchanged(const Marker& marker) {
    if (marker.line.isEmpty())
        return false;
    QString why;
    const auto read = markerOf(withoutEnd(marker.line), why);
    return read && *read == marker;
}

// The line end of `line`: "\r\n", "\n" or none.
QByteArrayView endOf(QByteArrayView line) {
    return line.sliced(withoutEnd(line).size());
}

} // namespace

LabelFile parse(const QByteArray& bytes) {
    LabelFile file;
    const qsizetype firstEnd = bytes.indexOf('\n');
    if (firstEnd > 0 && bytes[firstEnd - 1] == '\r')
        file.lineEnd = "\r\n";
    QByteArrayView rest(bytes);
    if (rest.startsWith("\xEF\xBB\xBF")) {
        file.byteOrderMark = true;
        rest = rest.sliced(3);
    }
    int number = 0;
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView whole = end < 0 ? rest : rest.first(end + 1);
        rest = rest.sliced(whole.size());
        ++number;
        const QByteArrayView line = withoutEnd(whole);
        if (!line.isEmpty() && !isFrequencyLine(line)) {
            QString why;
            if (auto marker = markerOf(line, why)) {
                marker->line = whole.toByteArray();
                marker->position = static_cast<int>(file.markers.size());
                file.markers.push_back(std::move(*marker));
                continue;
            }
            file.broken.push_back({number, line.toByteArray(), why});
        }
        (file.markers.empty() ? file.head : file.markers.back().after) += whole;
    }
    return file;
}

QByteArray bytesOf(const LabelFile& file) {
    // The file's order: a marker read from it at its place there, one not read
    // from it after the marker before it in the vector.
    std::vector<std::pair<int, std::size_t>> order;
    order.reserve(file.markers.size());
    int place = -1;
    for (std::size_t i = 0; i < file.markers.size(); ++i) {
        if (file.markers[i].position >= 0)
            place = file.markers[i].position;
        order.emplace_back(place, i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    QByteArray out = file.byteOrderMark ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    const qsizetype start = out.size();
    out += file.head;
    for (const auto& placed : order) {
        const Marker& marker = file.markers[placed.second];
        // A last line without its end gets one when more follows.
        if (out.size() > start && !out.endsWith('\n'))
            out += file.lineEnd;
        if (unchanged(marker))
            out += marker.line;
        else
            out.append(lineOf(marker))
                .append(marker.line.isEmpty() ? QByteArrayView(file.lineEnd) : endOf(marker.line));
        out += marker.after;
    }
    return out;
}

QString brokenLineMessage(const QString& name, const BrokenLine& line) {
    return name + u':' + QString::number(line.number) + QStringLiteral(": ") + line.why;
}

std::optional<QByteArray> readBytes(const QString& name, QString& why) {
    if (!platform::fileExists(name))
        return QByteArray();
    platform::InputFile input;
    if (!input.open(name)) {
        why = messages::cannotOpen(name, input.error());
        return std::nullopt;
    }
    QByteArray bytes;
    for (;;) {
        const auto piece = input.read(1 << 16);
        if (!piece) {
            why = messages::cannotRead(name, input.error());
            return std::nullopt;
        }
        if (piece->isEmpty())
            break;
        bytes += *piece;
    }
    return bytes;
}

std::optional<LabelFile> read(const QString& name, QString& why) {
    const auto bytes = readBytes(name, why);
    return bytes ? std::optional(parse(*bytes)) : std::nullopt;
}

std::optional<platform::WriteError> write(const QString& name, const LabelFile& file,
                                          platform::Existing existing) {
    return platform::writeWholeFile(name, bytesOf(file), existing);
}

} // namespace kelvane::labels
