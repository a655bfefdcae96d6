// The file-name rules of the Read and Convert commands.
#pragma once

#include <QString>

namespace kelvane {

// The extension of the last path component (components end at '\\', '/' or
// ':'), from its last dot on, upper-cased in ASCII only. Empty when the
// component has no dot or its only dot is its first character.
QString upperExtension(const QString& name);

// `name` with the extension of its last component replaced by `extension`
// (appended when it has none).
QString withExtension(const QString& name, QStringView extension);

// `name` with the extension of its last component replaced by ".wav"
// (appended when it has none).
QString withWavExtension(const QString& name);

// The last path component of withWavExtension(name): the output name that
// Convert proposes.
QString proposedWavName(const QString& name);

} // namespace kelvane
