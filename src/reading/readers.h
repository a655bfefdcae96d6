// The Read command and its two readers. They fill a ReadState and report to a
// ReadView; the window and the CLI supply the view.
#pragma once

#include "reading/read_state.h"
#include "reading/recording.h"

#include <QString>

#include <optional>

namespace kelvane {

// Reads the OWF recording `name`: lists its signature and header fields, takes
// and lists its samples. True when the signature was valid and the samples listed.
bool READOWF(const QString& name, ReadState& state, ReadView& view);

// The "ADCrate" an OWF header lists: 1 / the period, or 2400 when that falls
// outside 500..5000 (or is not a number).
double adcRate(float secondsPerSample);

// Reads the WAV file `name`: lists its 44-byte header and its samples as 16-bit mono.
bool READWAV(const QString& name, ReadState& state, ReadView& view);

// The Read command: picks the reader by the extension of `name` (".OWF" or
// ".WAV" in any case) and returns what it produced; the samples point into
// `state`'s buffer.
Recording readRecording(const QString& name, ReadState& state, ReadView& view);

// Reads `name` with the reader of `kind`, whatever its extension, and lists
// what it reads to `view`.
Recording readAs(const QString& name, FileKind kind, ReadState& state, ReadView& view);

// Reads `name` whole, as the commands that analyse a recording take it: an OWF
// or WAV file whose header was accepted; nullopt with the reader's error (or
// "NAME is Wrong File Type") in `error`. Nothing is listed.
std::optional<Recording> readWhole(const QString& name, ReadState& state, QString& error);

// readWhole with the reader of `kind`, whatever the extension of `name`: for a
// file whose content told what it is.
std::optional<Recording> readWholeAs(const QString& name, FileKind kind, ReadState& state,
                                     QString& error);

// The Read command as a success flag: picks the reader by the extension of `name` (".OWF" or
// ".WAV" in any case). Returns the reader's result, false when none was run.
bool readFile(const QString& name, ReadState& state, ReadView& view);

} // namespace kelvane
