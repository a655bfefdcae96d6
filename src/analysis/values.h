// Counts made values in a recording's units. Units per count may be negative
// (a probe or an amplifier that inverts): a level keeps its sign (counts x u),
// a magnitude never goes below 0 (counts x |u|), and the smallest and largest
// counts may swap places.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelvane::analysis {

// A level: a sample, a mean, a difference of two samples.
inline double levelValue(double counts, double unitsPerCount) {
    return counts * unitsPerCount;
}

// A magnitude: a peak to peak, an RMS, an amplitude.
inline double magnitudeValue(double counts, double unitsPerCount) {
    return counts * std::abs(unitsPerCount);
}

// The smallest and the largest value of samples from `low` to `high` counts.
inline std::pair<double, double> valueRange(double low, double high, double unitsPerCount) {
    const double a = low * unitsPerCount, b = high * unitsPerCount;
    return {std::min(a, b), std::max(a, b)};
}

} // namespace kelvane::analysis
