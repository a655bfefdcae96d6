#include "waveform/ticks.h"

#include <algorithm>
#include <cmath>

namespace kelvane::waveform {

Ticks ticksFor(double low, double high, int maxTicks) {
    Ticks ticks;
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high) || maxTicks < 2)
        return ticks;
    const double rough = (high - low) / (maxTicks - 1);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        ticks.step = factor * power;
        if (ticks.step >= rough * (1 - 1e-9))
            break;
    }
    // Index the ticks by whole numbers, so that no error accumulates.
    const double first = std::ceil(low / ticks.step - 1e-9);
    const double last = std::floor(high / ticks.step + 1e-9);
    for (double i = first; i <= last; ++i)
        ticks.values.push_back(i * ticks.step);
    return ticks;
}

QString tickLabel(double value, double step) {
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    if (std::abs(value) < step * 1e-6)
        value = 0;
    return QString::number(value, 'f', decimals);
}

} // namespace kelvane::waveform
