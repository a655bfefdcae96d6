#include "platform/files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// The new content is first made complete under a staging name beside the
// target, hidden and marked as Kelvane's, then renamed over the target in one
// step. A conversion killed half-way leaves at most the staging file (or the
// temporary file of its own all-or-nothing write), which the next conversion to
// the same target removes.
QString stagingName(const QFileInfo& target) {
    return target.absoluteDir().filePath(QStringLiteral(".") + target.fileName() +
                                         QStringLiteral(".kelvane-part"));
}

void removeStaleStaging(const QFileInfo& target, const QString& staging) {
    QFile::remove(staging);
    const QFileInfo stagingInfo(staging);
    const QDir dir = target.absoluteDir();
    const QStringList leftovers = dir.entryList({stagingInfo.fileName() + QStringLiteral(".*")},
                                                QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : leftovers)
        QFile::remove(dir.filePath(name));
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
        return QString::fromLocal8Bit(std::strerror(EISDIR));
    if (target.exists() && !target.isFile())
        return writeInPlace(name, bytes);

    const QString staging = stagingName(target);
    removeStaleStaging(target, staging);
    QSaveFile file(staging);
    // Unbuffered, so that a failing write reports the system's reason at once.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (auto failed = writeAll(file, bytes)) {
        file.cancelWriting();
        return failed;
    }
    if (!file.commit())
        return file.errorString();
    if (target.exists())
        QFile::setPermissions(staging, target.permissions());
    if (std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(name).constData()) !=
        0) {
        const int error = errno;
        QFile::remove(staging);
        return QString::fromLocal8Bit(std::strerror(error));
    }
    return std::nullopt;
}

} // namespace kelvane::platform
