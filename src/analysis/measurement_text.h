// The measurements of a span as rows of text, as the window's panel and the
// report show them: name, counts (or time), value in units; "—" where undefined.
#pragma once

#include "analysis/measurement.h"

#include <QString>

#include <utility>
#include <vector>

namespace kelvane::analysis {

// A number as it is copied out: in base units (seconds, hertz, volts), no prefix.
struct Number {
    std::optional<double> number;
    QString unit; // "counts", "s", "samples", "Hz", "%", the recording's units
};

struct TextRow {
    TextRow(QString name = {}, QString counts = {}, QString value = {}, bool heading = false,
            Number countsNumber = {}, Number valueNumber = {})
        : name(std::move(name)), counts(std::move(counts)), value(std::move(value)),
          heading(heading), countsNumber(std::move(countsNumber)),
          valueNumber(std::move(valueNumber)) {}
    QString name, counts, value;
    bool heading = false;
    Number countsNumber, valueNumber; // what `counts` and `value` show
};

// A time of `samples` samples as a number: seconds where the period is usable.
Number timeNumber(std::optional<double> samples, double secondsPerSample);

// A time of `samples` samples: in seconds with enough digits to tell
// neighbouring samples apart where the period is usable, else in samples.
QString timeText(std::optional<double> samples, double secondsPerSample);

// The statistics and the timing of `m`. `counts`: the samples are a
// converter's counts; else the file's own floats, whose figures have no unit.
std::vector<TextRow> measurementRows(const Measurement& m, double secondsPerSample,
                                     double unitsPerCount, const QString& units,
                                     bool counts = true);

} // namespace kelvane::analysis
