// The measurements of a span of a recording, in counts, in the recording's
// units and in seconds: what the window's panel shows and `measure` prints.
#pragma once

#include "analysis/statistics.h"
#include "analysis/timing.h"

#include <optional>

namespace kelvane::analysis {

// A recording as measurements see it.
struct Measured {
    Prepared prepared;
    double secondsPerSample = 0; // 0: times stay in samples
    double unitsPerCount = 0;    // 0: no values in units
};

struct Measurement {
    Span span;
    Statistics counts;
    // In the recording's units (x units per count); none without them.
    std::optional<double> minValue, maxValue, peakToPeakValue, meanValue, rmsValue, acRmsValue;
    Timing timing; // in samples
    // In seconds where the period is usable, else in samples (see `inSeconds`).
    bool inSeconds = false;
    double duration = 0; // samples x period
    std::optional<double> period, frequency, riseTime, fallTime;
    std::optional<double> duty;
};

// The statistics and timing of `span`, which must lie inside the samples.
Measurement measure(const Measured& recording, Span span);

// The same as measure() of samples measured once (a whole recording in a
// batch): the statistics in one pass, no prefix sums made.
Measurement measureOnce(const Samples& samples, Span span, double secondsPerSample,
                        double unitsPerCount);

// Statistics alone: O(log n), for a panel that follows a moving cursor.
Measurement measureStatistics(const Measured& recording, Span span);

} // namespace kelvane::analysis
