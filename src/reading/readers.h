// The Read command and its two readers. They fill a ReadState and report to a
// ReadView; the window and the CLI supply the view.
#pragma once

#include "reading/read_state.h"

#include <QString>

namespace kelvane {

// Reads the OWF recording `name`: lists its signature and header fields, takes
// and lists its samples. True when the signature was valid and the samples listed.
bool READOWF(const QString& name, ReadState& state, ReadView& view);

// Reads the WAV file `name`: lists its 44-byte header and its samples as 16-bit mono.
bool READWAV(const QString& name, ReadState& state, ReadView& view);

// The Read command: picks the reader by the extension of `name` (".OWF" or
// ".WAV" in any case). Returns the reader's result, false when none was run.
bool readFile(const QString& name, ReadState& state, ReadView& view);

} // namespace kelvane
