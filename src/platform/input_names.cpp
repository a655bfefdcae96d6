/*
 * Packs names end to end in one string and records where each ends, so a name costs its bytes and
 * one offset. Names from add are encoded first, those from readNames go in as raw bytes, and both
 * pass through addBytes. Decoding waits until operator[] asks for a name.
 */
#include "platform/input_names.h"

#include "platform/file_names.h"
#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kelvane::platform {

void InputNames::add(const QString& name) {
    const QByteArray bytes = encodeName(name);
    addBytes(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void InputNames::addBytes(std::string_view bytes) {
    data_.append(bytes);
    ends_.push_back(data_.size());
}

// Name i starts where the one before it ended: after ab and cde, ends_ holds 2 and 5, so name 1 is
// 3 bytes from offset 2. The index must be below size(), and the view lasts only until the next
// name is added.
std::string_view InputNames::bytes(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(data_).substr(begin, ends_[i] - begin);
}

QString InputNames::operator[](std::size_t i) const {
    return decodeName(bytes(i));
}

bool readNames(const QString& list, bool nul, InputNames& names, QString& why) {
    const bool standardInput = list == QLatin1String("-");
    const int fd = standardInput
                       ? STDIN_FILENO
                       : ::open(encodeName(list).constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = list + QStringLiteral(": ") + systemError(errno);
        return false;
    }
    const char end = nul ? '\0' : '\n';
    std::string pending;
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = list + QStringLiteral(": ") + systemError(errno);
            ok = false;
            break;
        }
        if (got == 0)
            break;
        std::string_view chunk(buffer, static_cast<std::size_t>(got));
        // A name may straddle two reads, so pending carries its first part over to the next chunk.
        for (std::size_t at; (at = chunk.find(end)) != std::string_view::npos;) {
            pending.append(chunk.substr(0, at));
            if (!pending.empty())
                names.addBytes(pending);
            pending.clear();
            chunk.remove_prefix(at + 1);
        }
        pending.append(chunk);
    }
    // The last name needs no terminator. After a failed read the remainder is dropped, as it may
    // be half a name.
    if (ok && !pending.empty())
        names.addBytes(pending);
    if (!standardInput)
        ::close(fd);
    return ok;
}

} // namespace kelvane::platform
