#include "platform/files.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace kelvane::platform {

bool fileExists(const QString& name) {
    if (name.isEmpty())
        return false;
    const QFileInfo info(name);
    return info.exists() && !info.isDir();
}

bool InputFile::open(const QString& name) {
    file_.setFileName(name);
    return file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

std::optional<QByteArray> InputFile::read(qint64 count) {
    QByteArray bytes(count, Qt::Uninitialized);
    qint64 total = 0;
    while (total < count) {
        const qint64 got = file_.read(bytes.data() + total, count - total);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        total += got;
    }
    bytes.truncate(total);
    return bytes;
}

namespace {

// Writes until everything is out; a short write is followed by another, so
// that the one that fails leaves the system's reason.
std::optional<QString> writeAll(QFileDevice& file, const QByteArray& bytes) {
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return file.errorString();
        done += written;
    }
    return std::nullopt;
}

// The new content is first made complete on disk under a staging name beside
// the target, hidden and marked as Kelvane's, then renamed over the target in
// one step. A conversion killed half-way leaves at most the staging file, which
// the next conversion to the same target removes. The staging file is created
// exclusively, so two writers never share it.
QString stagingName(const QFileInfo& target) {
    return target.absoluteDir().filePath(QStringLiteral(".") + target.fileName() +
                                         QStringLiteral(".kelvane-part"));
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

std::optional<QString> writeInPlace(const QString& name, const QByteArray& bytes) {
    QFile device(name);
    if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return device.errorString();
    if (auto failed = writeAll(device, bytes))
        return failed;
    device.close();
    if (device.error() != QFileDevice::NoError)
        return device.errorString();
    return std::nullopt;
}

} // namespace

std::optional<QString> writeWholeFile(const QString& name, const QByteArray& bytes) {
    const QFileInfo target(name);
    if (target.isDir())
        return systemError(EISDIR);
    if (target.exists() && !target.isFile())
        return writeInPlace(name, bytes);

    const QString staging = stagingName(target);
    QFile::remove(staging); // left by a conversion that was killed
    QFile file(staging);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return file.errorString();
    auto abandon = [&file, &staging](const QString& reason) {
        file.close();
        QFile::remove(staging);
        return std::optional<QString>(reason);
    };
    if (auto failed = writeAll(file, bytes))
        return abandon(*failed);
    if (::fdatasync(file.handle()) != 0)
        return abandon(systemError(errno));
    file.close();
    if (file.error() != QFileDevice::NoError)
        return abandon(file.errorString());
    if (target.exists())
        QFile::setPermissions(staging, target.permissions());
    if (std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(name).constData()) !=
        0) {
        const int error = errno;
        QFile::remove(staging);
        return systemError(error);
    }
    return std::nullopt;
}

} // namespace kelvane::platform
