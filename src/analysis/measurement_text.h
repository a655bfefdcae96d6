// The measurements of a span as rows of text, as the window's panel and the
// report show them: name, counts (or time), value in units; "—" where undefined.
#pragma once

#include "analysis/measurement.h"

#include <QString>

#include <vector>

namespace kelvane::analysis {

struct TextRow {
    QString name, counts, value;
    bool heading = false;
};

// A time of `samples` samples: in seconds with enough digits to tell
// neighbouring samples apart where the period is usable, else in samples.
QString timeText(std::optional<double> samples, double secondsPerSample);

// The statistics and the timing of `m`.
std::vector<TextRow> measurementRows(const Measurement& m, double secondsPerSample,
                                     double unitsPerCount, const QString& units);

} // namespace kelvane::analysis
