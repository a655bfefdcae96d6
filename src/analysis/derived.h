// Derived recordings: a recording's samples run through a chain of filters
// (see filters.h), as a recording of their own that every command and the
// window take as they take a file's. A derived recording holds doubles: values
// in the recording's units (on the stored samples' own scale for a file
// without units per count), and says how they were made.
#pragma once

#include "analysis/filters.h"
#include "reading/recording.h"

#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace kelvane::analysis {

// `samples` as doubles, each times `scale`.
std::vector<double> valuesOf(const Samples& samples, double scale);

// The values of `samples` (counts times `unitsPerCount`, or as stored where it
// is 0) at `sampleRate` (Hz) run through `steps`: what the window filters a
// trace with. nullopt with the reason in `why` where a step cannot run.
std::optional<std::vector<double>> filteredValues(const Samples& samples, double unitsPerCount,
                                                  double sampleRate,
                                                  std::span<const FilterStep> steps, QString& why);

// `source` with the channel in use (every channel with `everyChannel`) run
// through `steps`: a derived recording whose description is the source's (if
// it is derived) followed by the steps'. nullopt with the reason, after the
// file's name, in `why` where a step cannot run (no usable sample period, a
// frequency at or past half the sample rate, too few samples).
std::optional<Recording> filtered(const Recording& source, std::span<const FilterStep> steps,
                                  QString& why, bool everyChannel = false);

} // namespace kelvane::analysis

namespace kelvane::analysis {

class Expression;

// The recording `expression` makes of `operands` (A, B, … in order; each the
// channel it uses), sample by sample over the samples they all hold: values
// in their units (a file without units per count on its samples' own scale).
// The result keeps A's file, header and period; its units are the operands'
// where they all share them, else none; its derivation is the formula.
// nullopt with the reason in `why` where the operands' sample periods differ.
std::optional<Recording> expressionRecording(Expression& expression,
                                             std::span<const Recording> operands, QString& why);

} // namespace kelvane::analysis
