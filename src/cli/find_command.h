// kelvane-cli find: the events of a span of each recording, one record an
// event in the order of the files, or a label file of them for each FILE.
#pragma once

#include "analysis/events.h"
#include "analysis/filters.h"
#include "analysis/input.h"
#include "analysis/span_request.h"
#include "cli/std_stream.h"
#include "platform/input_names.h"

#include <QString>

#include <optional>

namespace kelvane::cli {

enum class EventFormat { Text, Csv, Json, Labels };

// The format named by --format; nullopt for an unknown name.
std::optional<EventFormat> eventFormat(const QString& name);

struct FindOptions {
    analysis::EventSettings settings;
    analysis::SpanRequest span;
    EventFormat format = EventFormat::Text;
    // The channel searched, from 1; 0 (ALL_CHANNELS): each channel's events,
    // with a channel column after file.
    int channel = 1;
    std::vector<analysis::FilterStep> filters; // run over each channel searched first
    // --expr: one recording of the FILEs.
    std::shared_ptr<const analysis::ExpressionInput> expression;
    QString output; // empty: standard output, or beside each FILE for labels; "-": standard output
    bool force = false;
    int jobs = 0;
};

// Finds the events of `inputs`; returns the exit status as grep's: 0 when any
// event was found, 1 when none, 2 when any error occurred.
int runFind(const platform::InputNames& inputs, const FindOptions& options, StdStream& out,
            StdStream& err);

} // namespace kelvane::cli
