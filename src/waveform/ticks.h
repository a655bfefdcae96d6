// Axis ticks at round values: steps of 1, 2 or 5 times a power of ten.
#pragma once

#include <QString>

#include <vector>

namespace kelvane::waveform {

struct Ticks {
    double step = 0;
    std::vector<double> values; // within the range, ascending
};

// Round values between `low` and `high` (inclusive), at most `maxTicks` of them
// (at least 2 when the range is not empty).
Ticks ticksFor(double low, double high, int maxTicks);

// A tick's label: as many decimals as the step needs, C locale, "-0" never.
QString tickLabel(double value, double step);

} // namespace kelvane::waveform
