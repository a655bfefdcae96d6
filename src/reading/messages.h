// The texts the program reports to the user, shared by the window and the CLI.
#pragma once

#include <QString>

namespace kelvane::messages {

inline QString notFound(const QString& name) {
    return QStringLiteral("File: ") + name + QStringLiteral(" Not Found");
}
// Covers an extension or leading bytes that match no reader, and also a header whose signature is
// wrong or that is cut short.
inline QString wrongFileType(const QString& name) {
    return name + QStringLiteral(" is Wrong File Type");
}
inline QString cannotOpen(const QString& name, const QString& reason) {
    return name + QStringLiteral(" cannot be opened: ") + reason;
}
// For a read that fails after the file was opened; a failed open goes through cannotOpen.
inline QString cannotRead(const QString& name, const QString& reason) {
    return name + QStringLiteral(" cannot be read: ") + reason;
}
inline QString invalidSamplePeriod(const QString& name) {
    return name + QStringLiteral(" has an invalid sample period");
}
inline QString cannotWrite(const QString& name, const QString& reason) {
    return name + QStringLiteral(" cannot be written: ") + reason;
}
// Each arg() call fills the lowest-numbered place left, so the calls must keep this order; the
// last fills both %4. With 1 channel and channel 3, %3 becomes empty: "NAME has 1 channel;
// --channel 3 asks for channel 3".
inline QString noSuchChannel(const QString& name, int channels, int channel) {
    return QStringLiteral("%1 has %2 channel%3; --channel %4 asks for channel %4")
        .arg(name)
        .arg(channels)
        .arg(channels == 1 ? QString() : QStringLiteral("s"))
        .arg(channel);
}
inline QString existsOverwrite(const QString& name) {
    return name + QStringLiteral(" exists. Overwrite?");
}

} // namespace kelvane::messages
