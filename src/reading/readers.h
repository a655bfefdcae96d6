// The Read command and its two readers. They fill a ReadState and report to a
// ReadView; the window and the CLI supply the view.
#pragma once

#include "reading/read_state.h"
#include "reading/recording.h"

#include <QByteArrayView>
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

// How the reader of a file is chosen: by the extension of its name, as the Read
// command and the command line do, or by its content, as the archive does (its
// rows are recordings by their content, whatever their names).
enum class ReaderChoice { ByExtension, ByContent };

// What the extension of `name` (".OWF" or ".WAV" in any case) says it is, as
// the Read command and the command line choose a reader.
FileKind kindOfName(const QString& name);

// What the first bytes of a file say it is: an OWF recording (its signature),
// a WAV file (a RIFF/WAVE header) or neither.
FileKind kindOfHead(QByteArrayView head);

// The Read command: picks the reader by the extension of `name` (".OWF" or
// ".WAV" in any case), or by its content, and returns what it produced; the
// samples point into `state`'s buffer.
Recording readRecording(const QString& name, ReadState& state, ReadView& view,
                        ReaderChoice choice = ReaderChoice::ByExtension);

// Reads `name` whole, as the commands that analyse a recording take it: an OWF
// or WAV file whose header was accepted; nullopt with the reader's error (or
// "NAME is Wrong File Type") in `error`. Nothing is listed. Only `channel`
// (from 1) is taken into `samples`; other channels are decoded when used. With
// 0, or a channel the file lacks, a file whose channels must be decoded has
// none taken yet (`channel` 0: useChannel takes one).
std::optional<Recording> readWhole(const QString& name, ReadState& state, QString& error,
                                   ReaderChoice choice = ReaderChoice::ByExtension,
                                   int channel = 1);

// A whole read by content, telling a file that could not be opened from one
// that is not a recording and from a recording that could not be read.
struct ContentRead {
    std::optional<FileKind> kind; // nullopt: not opened (`error` says why); None: not a recording
    std::optional<Recording> recording; // a recording read whole; else `error` says why
    QString error;
};

// The samples a channel that readWhole takes from the recording `name` of
// `kind`, counted without taking them (the file is mapped, not read); nullopt
// with the reason in `error`.
std::optional<std::uint64_t> countWholeSamples(const QString& name, FileKind kind, QString& error);
// The 16-bit values the Read listing of `name` would show were it not held to
// its 60000 (see listingValueCount); nullopt with the reason in `error`.
std::optional<std::uint64_t> countListingValues(const QString& name, FileKind kind, QString& error);

// Makes channel `channel` (from 1) of a whole read the one in use; false with
// the reason in `error` when the recording has no such channel.
bool chooseChannel(Recording& recording, int channel, QString& error);

// Reads `name` whole by its content, opening it once and reading it once for its
// kind, header and samples. Only a regular file is read; a FIFO is not waited on.
ContentRead readWholeByContent(const QString& name, ReadState& state);

// The Read command as a success flag: picks the reader by the extension of `name` (".OWF" or
// ".WAV" in any case). Returns the reader's result, false when none was run.
bool readFile(const QString& name, ReadState& state, ReadView& view);

} // namespace kelvane
