// Axis ticks at round values (steps of 1, 2 or 5 times a power of ten) and
// their labels, as measuring instruments show them: SI prefixes with a unit, an
// offset shown once where the values differ only in far digits, exponent
// notation beyond the prefixes.
#pragma once

#include <QString>

#include <vector>

namespace kelvane::waveform {

// No axis has more ticks than this, whatever it is asked for.
inline constexpr int MAX_TICKS = 64;

struct Ticks {
    double step = 0;
    double first = 0;           // values[i] = (first + i) x step, first a whole number
    std::vector<double> values; // within the range, ascending, distinct
};

// Round values between `low` and `high` (inclusive), at most `maxTicks` of them
// (and never more than MAX_TICKS). None for a range that is empty or not finite,
// or whose step a double cannot hold. Always ends, whatever the inputs.
Ticks ticksFor(double low, double high, int maxTicks);

// The labels of an axis's ticks, one a tick. With `unit`, the labels carry it
// with a common SI prefix ("2.5 ms", "-100 µV"); without, plain decimals. Where
// the ticks differ only beyond the sixth significant digit, `offset` is the
// value to add ("+449.2414 V", shown once) and the labels are the differences
// from it. Beyond the prefixes (and for unitless values of 10^7 and more or
// below 10^-6), exponent notation ("1.5e-44 s").
struct AxisLabels {
    Ticks ticks;
    std::vector<QString> labels;
    QString offset; // empty: none
    double offsetValue = 0;
    QString unit; // the unit every label carries, with its prefix ("kHz"); empty where they differ
};

AxisLabels axisLabels(double low, double high, int maxTicks, const QString& unit = {});

// Ticks on a logarithmic axis from `low` to `high` (both > 0): 1, 2 and 5 times
// each power of ten, or the powers alone where those would crowd, labelled with
// SI prefixes and `unit` (or plainly, without one).
AxisLabels logAxisLabels(double low, double high, int maxTicks, const QString& unit = {});

// A tick's label without a unit: as many decimals as the step needs, C locale,
// "-0" never.
QString tickLabel(double value, double step);

} // namespace kelvane::waveform
