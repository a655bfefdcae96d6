// A recording as text for analysis tools: CSV (RFC 4180) and JSON. Numbers are
// written in the C locale whatever the user's, floats in the shortest text that
// reads back to the same double.
#pragma once

#include "export/byte_sink.h"
#include "export/number_text.h"
#include "reading/readers.h"
#include "reading/recording.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace kelvane::exporting {

// A header row, then one row a sample. OWF: index,time_s,counts,value_UNITS;
// WAV: index,time_s,value; a derived (filtered) recording: index,time_s,
// value_UNITS (value for a WAV), no counts. time_s and value are empty where
// they are unknown.
QByteArray csv(const Recording& recording);
// The rows of the samples `first` to `last` (inclusive, within the recording),
// each with its own index and time.
QByteArray csv(const Recording& recording, std::size_t first, std::size_t last);
// The rows of every channel in turn, channel 1's first, each led by a channel
// column: channel,index,time_s,...
QByteArray csvOfChannels(const Recording& recording, std::size_t first, std::size_t last);
// Any of the above into `sink`, a block of rows at a time: the rows of samples
// `first` to `last`, of every channel in turn when `channels`. False when the
// sink refused a block.
bool writeCsv(const Recording& recording, std::size_t first, std::size_t last, bool channels,
              const ByteSink& sink);

// One object: file, format, header (every field under its listing name),
// sample_rate, units_per_count and samples; unknown values are null. A
// derived recording's samples are its values, with "derivation" saying how
// they were made and units_per_count null. The
// samples are those of the channel in use; `channel`, when not 0, is written
// as "channel".
QByteArray json(const Recording& recording, int channel = 0);
// The samples `first` to `last` only, with "span": {"first", "last"}.
QByteArray json(const Recording& recording, std::size_t first, std::size_t last, int channel = 0);
// Either of the above into `sink`, the samples a block at a time: those from
// `first` to `end` - 1 (`span`: with "span"). False when the sink refused a block.
bool writeJson(const Recording& recording, std::size_t first, std::size_t end, bool span,
               int channel, const ByteSink& sink);

// Text from a header as one line: control characters become spaces.
std::string readableName(std::string text);

// A CSV field (RFC 4180): as it is when it is a plain identifier, else quoted.
std::string csvField(const std::string& text);

// A CSV field quoted only where RFC 4180 needs it (a comma, a quote, a line end).
std::string csvText(const std::string& text);

// A JSON string of UTF-8 text, quotes and control characters escaped.
std::string jsonString(const std::string& utf8);

// Reads the recording `input` (its reader chosen as `choice` says) and writes
// its CSV (or JSON) into `output`, as kelvane-cli export does; nullopt when
// written, else the reason with the file's name.
std::optional<QString> exportFile(const QString& input, const QString& output, bool json = false,
                                  ReaderChoice choice = ReaderChoice::ByExtension);

} // namespace kelvane::exporting
