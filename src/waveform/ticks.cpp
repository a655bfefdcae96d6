/*
 * Finds round tick positions for linear and logarithmic axes and turns them into text. Linear
 * ticks are whole multiples of one step; axisLabels first settles whether a shared offset is split
 * off and then picks one Format for the whole axis, in that order because the offset shrinks the
 * numbers the prefix is chosen for. A logarithmic axis has no common step, so there each value
 * gets its own Format. No state is kept between calls.
 */
#include "waveform/ticks.h"

#include <algorithm>
#include <cmath>

namespace kelvane::waveform {

namespace {

constexpr double SLACK = 1e-9; // a tick this close outside the range (in steps) still counts

// The decimal exponent of `x` (> 0): floor(log10(x)), robust to log10's rounding.
int exponentOf(double x) {
    int e = static_cast<int>(std::floor(std::log10(x)));
    if (std::pow(10.0, e + 1) <= x)
        ++e;
    else if (std::pow(10.0, e) > x)
        --e;
    return e;
}

// Enough decimals for a step of 1, 2 or 5 times a power of ten: 0.05 gives ceil(1.30) = 2, while
// 20 gives a negative number, held at 0. SLACK keeps a logarithm a hair above 2 from asking for a
// third.
int decimalsFor(double step) {
    return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - SLACK)), 0, 17);
}

QString plain(double value, double step) {
    if (std::abs(value) < step * 1e-6)
        value = 0;
    return QString::number(value, 'f', decimalsFor(step));
}

// How the labels of one axis are written: all alike.
struct Format {
    enum Kind { Plain, Prefix, Exponent } kind = Plain;
    int power = 0; // Prefix, Exponent: the values are shown divided by 10^power
};

constexpr int LOWEST_PREFIX = -15, HIGHEST_PREFIX = 15;

QString prefixOf(int power) {
    static const char* const prefixes[] = {"f", "p", "n", "µ", "m", "", "k", "M", "G", "T", "P"};
    return QString::fromUtf8(prefixes[(power - LOWEST_PREFIX) / 3]);
}

Format formatFor(double largest, double step, bool hasUnit) {
    const double reference = largest > 0 ? largest : step;
    const int e = exponentOf(reference);
    if (hasUnit) {
        // Floored, not truncated, so that values below 1 take the smaller prefix: 0.5 has e = -1
        // and so power -3, shown as 500 with "m".
        const int power = static_cast<int>(std::floor(e / 3.0)) * 3;
        if (power >= LOWEST_PREFIX && power <= HIGHEST_PREFIX)
            return {Format::Prefix, power};
        return {Format::Exponent, e};
    }
    if (largest >= 1e7 || decimalsFor(step) > 6)
        return {Format::Exponent, e};
    return {};
}

// The unit as the labels of `format` carry it: with its prefix.
QString unitOf(const Format& format, const QString& unit) {
    if (unit.isEmpty())
        return {};
    return format.kind == Format::Prefix ? prefixOf(format.power) + unit : unit;
}

QString label(double value, double step, const Format& format, const QString& unit) {
    const QString space = unit.isEmpty() ? QString() : QStringLiteral(" ");
    switch (format.kind) {
    case Format::Plain:
        return plain(value, step) + space + unit;
    case Format::Prefix: {
        const double scale = std::pow(10.0, format.power);
        // The step is scaled along with the value, as it sets the decimals: 0.0025 at step 0.0005
        // becomes 2.5 at 0.5, "2.5 ms".
        return plain(value / scale, step / scale) + space + prefixOf(format.power) + unit;
    }
    case Format::Exponent: {
        const double scale = std::pow(10.0, format.power);
        return plain(value / scale, step / scale) + QStringLiteral("e%1").arg(format.power) +
               space + unit;
    }
    }
    return {};
}

} // namespace

Ticks ticksFor(double low, double high, int maxTicks) {
    Ticks ticks;
    maxTicks = std::min(maxTicks, MAX_TICKS);
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high) || maxTicks < 2)
        return ticks;
    // The smallest step that leaves at most `maxTicks` ticks, then rounded up to a round one. 0 to
    // 10 with 6 ticks: rough = 2, power = 1, and the factor 2 is the first that reaches it, giving
    // 0, 2, … 10.
    double rough = (high - low) / (maxTicks - 1);
    if (!std::isfinite(rough)) // the difference overflows
        rough = high / (maxTicks - 1) - low / (maxTicks - 1);
    if (!(rough > 0) || !std::isfinite(rough))
        return ticks;
    const double power = std::pow(10.0, exponentOf(rough));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        ticks.step = factor * power;
        if (ticks.step >= rough * (1 - SLACK))
            break;
    }
    if (!(ticks.step > 0) || !std::isfinite(ticks.step)) {
        ticks.step = 0;
        return ticks;
    }
    // Index the ticks by whole numbers, so that no error accumulates; the count
    // is an integer, bounded, so the loop always ends.
    const double first = std::ceil(low / ticks.step - SLACK);
    // 0.3 / 0.1 comes out just under 3; without SLACK the tick at the upper end would be lost.
    const double last = std::floor(high / ticks.step + SLACK);
    const double count = last - first + 1;
    // Past 2^52 steps from zero a double cannot tell neighbouring ticks apart.
    if (!(count >= 1) || count > MAX_TICKS + 1 || std::abs(first) + count > 0x1p52)
        return ticks;
    ticks.first = first;
    for (int i = 0; i < static_cast<int>(count) && i < MAX_TICKS; ++i) {
        const double value = (first + i) * ticks.step;
        if (!std::isfinite(value))
            break;
        ticks.values.push_back(value);
    }
    return ticks;
}

AxisLabels axisLabels(double low, double high, int maxTicks, const QString& unit) {
    AxisLabels axis;
    axis.ticks = ticksFor(low, high, maxTicks);
    const std::vector<double>& values = axis.ticks.values;
    if (values.empty())
        return axis;
    const double step = axis.ticks.step;
    double largest = std::max(std::abs(values.front()), std::abs(values.back()));
    double offsetIndex = 0; // the offset in steps
    // The left side counts the significant digits a label would need. Ticks from 449.24146 at step
    // 1e-6 need 2 + 6 + 1 = 9, so an offset is split off.
    if (largest > 0 && exponentOf(largest) - exponentOf(step) + 1 > 6) {
        // The ticks differ only in far digits: show them from a round value.
        const double base = 100 * step;
        // Rounded down to a hundred steps, so the differences are never negative, even below zero:
        // index 449241460 gives 449241400, the offset 449.2414, and the first label stands for 60
        // steps.
        offsetIndex = std::floor(axis.ticks.first / 100) * 100;
        axis.offsetValue = offsetIndex * step;
        if (!std::isfinite(axis.offsetValue) || axis.offsetValue == 0) {
            axis.offsetValue = 0;
            offsetIndex = 0;
        } else {
            const int digits =
                std::clamp(exponentOf(std::abs(axis.offsetValue)) - exponentOf(base) + 1, 1, 17);
            axis.offset = (axis.offsetValue > 0 ? QStringLiteral("+") : QString()) +
                          QString::number(axis.offsetValue, 'g', digits) +
                          (unit.isEmpty() ? QString() : QStringLiteral(" ") + unit);
            // From here on the largest difference counts, not the largest value, so that the
            // prefix suits what the labels show: µV in that example, not V.
            largest = std::max(std::abs(axis.ticks.first - offsetIndex),
                               std::abs(axis.ticks.first + static_cast<double>(values.size()) - 1 -
                                        offsetIndex)) *
                      step;
        }
    }
    const Format format = formatFor(largest, step, !unit.isEmpty());
    axis.unit = unitOf(format, unit);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // From whole numbers of steps, so that the difference is exact.
        const double value = offsetIndex == 0
                                 ? values[i]
                                 : (axis.ticks.first + static_cast<double>(i) - offsetIndex) * step;
        axis.labels.push_back(label(value, step, format, unit));
    }
    return axis;
}

AxisLabels logAxisLabels(double low, double high, int maxTicks, const QString& unit) {
    AxisLabels axis;
    if (!(low > 0) || !(high > low) || !std::isfinite(high))
        return axis;
    const int first = exponentOf(low), last = exponentOf(high);
    if (last - first > MAX_TICKS)
        return axis;
    // The denser set is tried first. 20 to 20000 holds ten ticks of 1, 2 and 5; with `maxTicks` 6
    // the second pass replaces them by 100, 1000 and 10000.
    for (const std::vector<double>& factors :
         {std::vector<double>{1, 2, 5}, std::vector<double>{1}}) {
        axis.ticks.values.clear();
        for (int e = first; e <= last; ++e)
            for (const double f : factors) {
                const double value = f * std::pow(10.0, e);
                if (value >= low * (1 - SLACK) && value <= high * (1 + SLACK))
                    axis.ticks.values.push_back(value);
            }
        if (static_cast<int>(axis.ticks.values.size()) <= maxTicks)
            break;
    }
    bool shared = true;
    for (const double value : axis.ticks.values) {
        const Format format = formatFor(value, value, !unit.isEmpty());
        axis.labels.push_back(label(value, value, format, unit));
        // The first label sets the axis's unit and each later one must match it; Hz beside kHz
        // leaves the unit empty.
        shared = shared && (axis.labels.size() == 1 || axis.unit == unitOf(format, unit));
        axis.unit = unitOf(format, unit);
    }
    if (!shared)
        axis.unit.clear();
    return axis;
}

QString tickLabel(double value, double step) {
    return plain(value, step);
}

} // namespace kelvane::waveform
