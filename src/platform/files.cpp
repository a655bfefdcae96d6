#include "platform/files.h"

#include <QFileInfo>
#include <QSaveFile>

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
template <typename File> std::optional<QString> writeAll(File& file, const QByteArray& bytes) {
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return file.errorString();
        done += written;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> writeWholeFile(const QString& name, const QByteArray& bytes) {
    const QFileInfo info(name);
    if (info.exists() && !info.isFile() && !info.isDir()) {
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
    QSaveFile file(name);
    // Unbuffered, so that a failing write reports the system's reason at once.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (auto failed = writeAll(file, bytes)) {
        file.cancelWriting();
        return failed;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace kelvane::platform
