// File names as the system holds them: bytes. A name that is not valid UTF-8 (an
// old instrument's FAT stick) still reaches the file it names: each byte that is
// not part of a valid UTF-8 sequence is carried in a QString as the lone
// surrogate U+DC80 + byte and turned back into that byte for the system.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

#include <string>
#include <string_view>

namespace kelvane::platform {

// The bytes a name stands for; the inverse of decodeName.
QByteArray encodeName(const QString& name);

// A name's bytes as text: valid UTF-8 decoded, any other byte kept as U+DC80 + byte.
QString decodeName(std::string_view bytes);

// The name of the local file a URL stands for (a file manager's drop): its path
// percent-decoded as bytes, so that a name that is not UTF-8 still reaches its
// file. nullopt for anything else, a file on another machine among them.
std::optional<QString> localFileOf(const QUrl& url);

// Text for the user, as UTF-8: each byte kept by decodeName shown as "\xHH".
std::string displayText(const QString& text);

// UTF-8 text made safe for a terminal: control characters other than '\n' (C0,
// DEL and C1) shown as "\xHH".
std::string terminalSafe(std::string_view utf8);

} // namespace kelvane::platform
