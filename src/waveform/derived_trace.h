// Derived traces: a trace run through filters, and the trace a formula makes
// of several, made by the same code as the command line's --lowpass ... and
// --expr (analysis/derived.h). Each keeps what it was made of, so that it can
// be made again of a new read of its sources, or saved as its definition.
#pragma once

#include "analysis/expression.h"
#include "waveform/trace.h"

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kelvane::waveform {

// `source` (its file's or a formula's samples) run through `steps`, titled
// "NAME (low-pass 40 Hz, order 4)"; its summary is built later. nullptr with
// the reason in `why` where a step cannot run on it.
std::shared_ptr<const Trace> filteredTrace(const std::shared_ptr<const Trace>& source,
                                           std::span<const analysis::FilterStep> steps,
                                           QString& why);

// The trace `expression` makes of `operands` (A, B, … in order), titled by
// its formula; its summary is built later. nullptr with the reason in `why`
// where the operands' sample periods differ.
std::shared_ptr<const Trace>
expressionTrace(analysis::Expression& expression,
                const std::vector<std::shared_ptr<const Trace>>& operands, QString& why);

// Old traces and the new ones that take their place.
using Replaced = std::vector<std::pair<std::shared_ptr<const Trace>, std::shared_ptr<const Trace>>>;

// True where `trace` is made of a trace that `replaced` holds as an old one.
bool madeOfAny(const Trace& trace, const Replaced& replaced);

// `trace` made again, each of its sources that `replaced` holds taken from
// there: nullptr with the reason where it cannot be.
std::shared_ptr<const Trace> remade(const Trace& trace, const Replaced& replaced, QString& why);

} // namespace kelvane::waveform
