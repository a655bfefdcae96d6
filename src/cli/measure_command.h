// kelvane-cli measure: the statistics and timing of a span of each recording,
// one record a file, in the order of the files, written as each is ready.
#pragma once

#include "analysis/filters.h"
#include "analysis/input.h"
#include "analysis/span_request.h"
#include "cli/std_stream.h"
#include "platform/input_names.h"

#include <QString>

namespace kelvane::cli {

enum class RecordFormat { Text, Csv, Json };

struct MeasureOptions {
    RecordFormat format = RecordFormat::Text;
    bool header = true;
    analysis::SpanRequest span;
    // The channel measured, from 1; 0 (ALL_CHANNELS): each channel a record
    // of its own, with a channel column after file.
    int channel = 1;
    std::vector<analysis::FilterStep> filters; // run over each channel measured first
    // --expr: one recording of the FILEs.
    std::shared_ptr<const analysis::ExpressionInput> expression;
    // Each marker of each FILE's label file (or of `spans`, for one FILE) is
    // measured as a record of its own, with label, start_s and end_s added.
    bool labels = false;
    QString spans;
    QString output; // empty or "-": standard output
    bool force = false;
    int jobs = 0;
    bool progress = false; // on standard error, as the records come
};

// The format named by --format; nullopt for an unknown name.
std::optional<RecordFormat> recordFormat(const QString& name);

// Measures `inputs`; returns the exit status (0 all measured, 1 some failed or
// the output could not be written).
int runMeasure(const platform::InputNames& inputs, const MeasureOptions& options, StdStream& out,
               StdStream& err);

} // namespace kelvane::cli
