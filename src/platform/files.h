// File services: existence, whole reads and all-or-nothing writes, each failure
// carrying the system's reason.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace kelvane::platform {

// True when `name` names an existing file; a directory does not count.
bool fileExists(const QString& name);

// An input file opened for reading. Reads return what the file holds, up to the
// number of bytes asked for; a failed open or read leaves the reason in error().
class InputFile {
public:
    bool open(const QString& name);
    // Up to `count` bytes; fewer only at the end of the file. nullopt on a read error.
    std::optional<QByteArray> read(qint64 count);
    QString error() const { return file_.errorString(); }

private:
    QFile file_;
};

// Writes `bytes` as the whole content of `name`. A regular file is replaced only
// once the new content is complete on disk (written and synced beside it, then
// renamed), so a failure leaves any old file as it was and no temporary file
// behind, and an existing file keeps its permissions. A target that exists and
// is not a regular file (a device, a pipe) is written in place. Returns the
// system's reason on failure.
std::optional<QString> writeWholeFile(const QString& name, const QByteArray& bytes);

} // namespace kelvane::platform
