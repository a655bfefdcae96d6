/*
 * Converts file names between bytes and QString without losing a byte, and renders text for people
 * and terminals. decodeName takes one validSequence at a time and turns a byte that starts none
 * into a lone low surrogate. encodeName and displayText both run walk and differ only in how they
 * treat such a unit: one writes the byte back, the other spells it in hex. terminalSafe works on
 * UTF-8 bytes directly.
 */
#include "platform/file_names.h"

#include <cstdint>

namespace kelvane::platform {

namespace {

constexpr char16_t ESCAPE_BASE = 0xDC00; // U+DC80..U+DCFF carry the bytes 0x80..0xFF

// The length of the valid UTF-8 sequence at the start of `s`, 0 when there is none.
std::size_t validSequence(std::string_view s, char32_t& code) {
    const auto b = [&s](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = b(0);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // C0 and C1 could only start overlong forms of ASCII, and F5 and above would pass U+10FFFF, so
    // neither counts as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
        // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        code = (code << 6) | (b(i) & 0x3F);
    }
    // Overlong forms and encoded surrogates must fail: if accepted, ED B2 80 would decode to
    // U+DC80, which encodeName writes back as the single byte 0x80.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool isEscapedByte(char16_t unit) {
    return unit >= ESCAPE_BASE + 0x80 && unit <= ESCAPE_BASE + 0xFF;
}

// Expects no surrogate in `code`; walk replaces lone ones before calling.
void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void appendHex(std::string& out, unsigned byte) {
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[(byte >> 4) & 0xF];
    out += digits[byte & 0xF];
}

// Walks `text` as code points; an escaped byte goes to `onByte`, any other code
// point to `onCode` (a lone surrogate as U+FFFD).
template <typename OnCode, typename OnByte>
void walk(const QString& text, OnCode&& onCode, OnByte&& onByte) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = text[i].unicode();
        // The pair test comes before the escape test because a low half can lie in the escape
        // range: U+1F480 is D83D DC80, and its second unit must not become byte 0x80.
        if (QChar::isHighSurrogate(unit) && i + 1 < n &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            onCode(QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (isEscapedByte(unit)) {
            onByte(static_cast<unsigned>(unit - ESCAPE_BASE));
        } else if (QChar::isSurrogate(unit)) {
            onCode(0xFFFD);
        } else {
            onCode(unit);
        }
    }
}

} // namespace

QByteArray encodeName(const QString& name) {
    std::string out;
    out.reserve(static_cast<std::size_t>(name.size()));
    walk(
        name, [&out](char32_t code) { appendUtf8(out, code); },
        [&out](unsigned byte) { out += static_cast<char>(byte); });
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

QString decodeName(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    while (!bytes.empty()) {
        char32_t code = 0;
        const std::size_t length = validSequence(bytes, code);
        if (length == 0) {
            // Only one byte is dropped before the next try, so E2 82 41 gives U+DCE2, U+DC82 and
            // 'A'. ASCII always validates, so the byte here is at least 0x80.
            out += QChar(static_cast<char16_t>(ESCAPE_BASE + static_cast<std::uint8_t>(bytes[0])));
            bytes.remove_prefix(1);
            continue;
        }
        if (code >= 0x10000) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(static_cast<char16_t>(code));
        }
        bytes.remove_prefix(length);
    }
    return out;
}

// The result cannot be turned back into a name: a kept byte 0xFF and the literal text \xff look
// alike.
std::string displayText(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    walk(
        text, [&out](char32_t code) { appendUtf8(out, code); },
        [&out](unsigned byte) { appendHex(out, byte); });
    return out;
}

std::string terminalSafe(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(utf8[i]);
        // Tab and carriage return are shown in hex too.
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
            appendHex(out, byte);
        } else if (byte == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<std::uint8_t>(utf8[i + 1]) >= 0x80 &&
                   static_cast<std::uint8_t>(utf8[i + 1]) <= 0x9F) {
            // The second byte equals the code point, so C2 9B is shown as \x9b.
            appendHex(out, static_cast<std::uint8_t>(utf8[i + 1])); // a C1 control, U+0080..U+009F
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::optional<QString> localFileOf(const QUrl& url) {
    // file://server/... names a file on another machine.
    if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == QStringLiteral("localhost")))
        return std::nullopt;
    // The path stays percent-encoded until it is bytes, so %FF reaches decodeName as byte 0xFF and
    // comes out as U+DCFF.
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return decodeName(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace kelvane::platform
