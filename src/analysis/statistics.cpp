#include "analysis/statistics.h"

#include "analysis/exact.h"

namespace kelvane::analysis {

Prepared::Prepared(std::span<const std::int16_t> samples)
    : samples_(samples), sums_(samples.size() + 1), powers_(samples.size() + 1), summary_(samples) {
    std::int64_t sum = 0, power = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::int64_t x = samples[i];
        sums_[i + 1] = sum += x;
        powers_[i + 1] = power += x * x;
    }
}

Statistics Prepared::statistics(Span span) const {
    Statistics s;
    const auto n = static_cast<std::int64_t>(span.size());
    const std::int64_t sum = sums_[span.last + 1] - sums_[span.first];
    const std::int64_t power = powers_[span.last + 1] - powers_[span.first];
    const MinMax extremes = summary_.range(span.first, span.last + 1);
    s.samples = n;
    s.min = extremes.min;
    s.max = extremes.max;
    s.peakToPeak = s.max - s.min;
    s.mean = static_cast<double>(sum) / static_cast<double>(n); // both exact: one rounding
    s.rms = sqrtOfRatio(static_cast<Wide>(power), static_cast<Wide>(n));
    // sum x^2 / n - (sum x / n)^2 = (n sum x^2 - (sum x)^2) / n^2, never below 0.
    const __int128 spread = static_cast<__int128>(n) * power - static_cast<__int128>(sum) * sum;
    s.acRms = sqrtOfRatio(static_cast<Wide>(spread), static_cast<Wide>(n) * static_cast<Wide>(n));
    return s;
}

} // namespace kelvane::analysis
