// kelvane-cli diff: two recordings compared sample by sample; the exit status
// says whether they are identical (0), differ (1) or could not be compared (2).
#pragma once

#include "cli/measure_command.h"
#include "cli/std_stream.h"

namespace kelvane::cli {

// Compares channel `channel` (from 1) of each, each run through `filters` first.
int runDiff(const QString& a, const QString& b, RecordFormat format, StdStream& out, StdStream& err,
            int channel = 1, const std::vector<analysis::FilterStep>& filters = {});

} // namespace kelvane::cli
