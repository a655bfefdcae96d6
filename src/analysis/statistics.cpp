#include "analysis/statistics.h"

#include "analysis/exact.h"

#include <algorithm>

namespace kelvane::analysis {

namespace {

// The figures from the exact count, sums and extremes of a span.
Statistics fromSums(std::int64_t n, std::int64_t sum, std::int64_t power, int min, int max) {
    Statistics s;
    s.samples = n;
    s.min = min;
    s.max = max;
    s.peakToPeak = s.max - s.min;
    s.mean = static_cast<double>(sum) / static_cast<double>(n); // both exact: one rounding
    s.rms = sqrtOfRatio(static_cast<Wide>(power), static_cast<Wide>(n));
    // sum x^2 / n - (sum x / n)^2 = (n sum x^2 - (sum x)^2) / n^2, never below 0.
    const __int128 spread = static_cast<__int128>(n) * power - static_cast<__int128>(sum) * sum;
    s.acRms = sqrtOfRatio(static_cast<Wide>(spread), static_cast<Wide>(n) * static_cast<Wide>(n));
    return s;
}

} // namespace

Statistics statisticsOf(std::span<const std::int16_t> samples, Span span) {
    const std::int16_t* x = samples.data() + span.first;
    const std::size_t n = span.size();
    std::int64_t sum = 0, power = 0;
    int min = INT16_MAX, max = INT16_MIN;
    // In blocks of 2^15 samples, whose sum fits 32 bits (at most 2^15 x 2^15),
    // so that the loop runs on whole vectors of samples; the squares (up to
    // 2^30 each) are summed in 64 bits.
    constexpr std::size_t BLOCK = 1 << 15;
    for (std::size_t at = 0; at < n; at += BLOCK) {
        const std::size_t end = std::min(n, at + BLOCK);
        std::int32_t blockSum = 0;
        std::int64_t blockPower = 0;
        std::int16_t lo = INT16_MAX, hi = INT16_MIN;
        for (std::size_t i = at; i < end; ++i) {
            const std::int32_t v = x[i];
            blockSum += v;
            blockPower += v * v;
            lo = std::min(lo, x[i]);
            hi = std::max(hi, x[i]);
        }
        sum += blockSum;
        power += blockPower;
        min = std::min<int>(min, lo);
        max = std::max<int>(max, hi);
    }
    return fromSums(static_cast<std::int64_t>(n), sum, power, min, max);
}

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
    const std::int64_t sum = sums_[span.last + 1] - sums_[span.first];
    const std::int64_t power = powers_[span.last + 1] - powers_[span.first];
    const MinMax extremes = summary_.range(span.first, span.last + 1);
    return fromSums(static_cast<std::int64_t>(span.size()), sum, power, extremes.min, extremes.max);
}

} // namespace kelvane::analysis
