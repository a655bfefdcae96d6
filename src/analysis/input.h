// The recording a command works on: a file read whole, or the recording a
// formula makes of several, with its channel chosen and run through the
// filters. Every command that takes recordings reads them here, so that a
// channel, a formula and the filters mean the same everywhere.
#pragma once

#include "analysis/filters.h"
#include "reading/readers.h"
#include "reading/recording.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace kelvane::analysis {

// A formula over recordings (--expr): its operands are A, B, … in order.
struct ExpressionInput {
    std::string text;     // the formula
    QStringList operands; // A, B, … in order
    int channel = 1;      // the channel each operand gives, from 1
};

// The channel of an input that stands for every channel.
constexpr int EVERY_CHANNEL = 0;

// How an input is read.
struct InputRequest {
    ReaderChoice choice = ReaderChoice::ByExtension;
    // The channel in use, from 1; EVERY_CHANNEL: all of them, each run
    // through the filters on its own (the first in use).
    int channel = 1;
    std::span<const FilterStep> filters = {};    // in order; must outlive the request
    const ExpressionInput* expression = nullptr; // the formula's recording in place of the file's
    // The recordings the caller takes; another is "NAME is Wrong File Type",
    // said before its channel is looked for. Null: any OWF or WAV file.
    std::function<bool(const Recording&)> accepts = {};
    // The caller takes its channel a block at a time: without filters or a
    // formula, the channel is pointed at (Recording::pointAt), not decoded.
    bool byBlocks = false;
};

// The recording `input` names, read with `state` (the formula's operands
// each with their own): nullopt with the reason, naming the file, in `why`.
std::optional<Recording> readInput(const QString& input, ReadState& state,
                                   const InputRequest& request, QString& why);

} // namespace kelvane::analysis
