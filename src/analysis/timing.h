// Timing of a span: its edges through the middle level with hysteresis, and
// from them period, duty cycle, rise and fall time. Times are in fractional
// sample positions (index + fraction) of the recording.
#pragma once

#include "analysis/statistics.h"

#include <optional>
#include <vector>

namespace kelvane::analysis {

struct Edges {
    double middle = 0, hysteresis = 0;
    std::vector<double> rising, falling; // where each crosses the middle, in order
};

struct Timing {
    Edges edges;
    std::optional<double> period;   // in samples: needs two rising edges
    std::optional<double> duty;     // 0..1
    std::optional<double> riseTime; // in samples, 10 % to 90 %
    std::optional<double> fallTime; // in samples, 90 % to 10 %
};

// Where the line through samples i and i + 1 (which differ) meets `level`, as a
// fractional sample position: how every edge of a signal is placed.
double crossing(const Samples& samples, std::size_t i, double level);

// The edges of `span` of `samples`, whose smallest and largest values are `lo`
// and `hi`. None when hi == lo.
Edges edgesOf(const Samples& samples, Span span, double lo, double hi);

Timing timingOf(const Samples& samples, Span span, double lo, double hi);

} // namespace kelvane::analysis
