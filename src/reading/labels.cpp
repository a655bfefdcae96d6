#include "reading/labels.h"

#include "reading/messages.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <system_error>

namespace kelvane::labels {

namespace {

QByteArray escaped(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray unescaped(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            const char* plain = next == '\\'  ? "\\"
                                : next == 't' ? "\t"
                                : next == 'n' ? "\n"
                                : next == 'r' ? "\r"
                                              : nullptr;
            if (plain) {
                out += plain;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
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
    const QByteArray text =
        unescaped(tab2 < line.size() ? line.sliced(tab2 + 1) : QByteArrayView());
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    Marker marker{*start, *end, decode(text)};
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
    return timeText(marker.start) + '\t' + timeText(marker.end) + '\t' + escaped(marker.text);
}

LabelFile parse(const QByteArray& bytes) {
    LabelFile file;
    QByteArrayView rest(bytes);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    int number = 0;
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        ++number;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        QString why;
        if (auto marker = markerOf(line, why))
            file.markers.push_back(std::move(*marker));
        else
            file.broken.push_back({number, line.toByteArray(), why});
    }
    return file;
}

QByteArray bytesOf(const LabelFile& file) {
    QByteArray out;
    for (const Marker& marker : file.markers)
        out += lineOf(marker) + '\n';
    for (const BrokenLine& line : file.broken)
        out += line.bytes + '\n';
    return out;
}

QString brokenLineMessage(const QString& name, const BrokenLine& line) {
    return name + u':' + QString::number(line.number) + QStringLiteral(": ") + line.why;
}

std::optional<LabelFile> read(const QString& name, QString& why) {
    if (!platform::fileExists(name))
        return LabelFile{};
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
    return parse(bytes);
}

std::optional<platform::WriteError> write(const QString& name, const LabelFile& file,
                                          platform::Existing existing) {
    return platform::writeWholeFile(name, bytesOf(file), existing);
}

} // namespace kelvane::labels
