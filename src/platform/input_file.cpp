/*
 * Opens regular files for reading and reads blocks of a requested size from them. The open and the
 * type check share one descriptor, which InputFile keeps until its destructor closes it, so open
 * must succeed before read is called. Failures leave the system's text in error_.
 */
#include "platform/files.h"

#include "platform/file_names.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::platform {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool fileExists(const QString& name) {
    struct stat st {};
    return !name.isEmpty() && ::stat(encodeName(name).constData(), &st) == 0 &&
           !S_ISDIR(st.st_mode);
}

// ---- reading ----

InputFile::~InputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

int openRegularFile(const QString& name, QString& error) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer. It does not change
    // how a regular file reads.
    const int fd =
        ::open(encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = systemError(errno);
        return -1;
    }
    struct stat st {};
    // Checked on the open descriptor, not the name, so the answer holds for the very file that
    // will be read even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISREG(st.st_mode) ? systemError(errno) : QStringLiteral("not a regular file");
        ::close(fd);
        return -1;
    }
    return fd;
}

bool InputFile::open(const QString& name) {
    fd_ = openRegularFile(name, error_);
    return fd_ >= 0;
}

std::optional<QByteArray> InputFile::read(qint64 count) {
    QByteArray bytes(count, Qt::Uninitialized);
    qint64 total = 0;
    while (total < count) {
        const ssize_t got = ::read(fd_, bytes.data() + total, static_cast<size_t>(count - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error_ = systemError(errno);
            return std::nullopt;
        }
        // End of file is no error: asking for 16 bytes where 10 remain gives 10, and the next call
        // gives an empty array.
        if (got == 0)
            break;
        total += got;
    }
    bytes.truncate(total);
    return bytes;
}

} // namespace kelvane::platform
