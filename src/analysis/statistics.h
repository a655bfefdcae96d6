// A recording's samples made ready for measuring any span of them at once:
// prefix sums of the values and of their squares, and the block extremes, so
// that a span's statistics cost O(log n) whatever its length.
#pragma once

#include "analysis/summary.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvane::analysis {

// Sample indices [first, last], both inclusive; first <= last.
struct Span {
    std::size_t first = 0, last = 0;
    std::size_t size() const { return last - first + 1; }
    friend bool operator==(const Span&, const Span&) = default;
};

// In counts. Sums are exact integers: each figure is the double nearest to the
// exact value.
struct Statistics {
    std::int64_t samples = 0;
    int min = 0, max = 0, peakToPeak = 0;
    double mean = 0;  // sum x / n
    double rms = 0;   // sqrt(sum x^2 / n)
    double acRms = 0; // sqrt(sum x^2 / n - mean^2), the population standard deviation
};

// The statistics of `span` of `samples` (which it must lie inside) in one
// pass, without prefix sums: for a span measured once, as a whole recording in
// a batch is. Figure for figure what Prepared::statistics gives.
Statistics statisticsOf(std::span<const std::int16_t> samples, Span span);

// Refers to the samples it was made from: they must outlive it.
class Prepared {
public:
    Prepared() = default;
    explicit Prepared(std::span<const std::int16_t> samples);

    std::span<const std::int16_t> samples() const { return samples_; }
    const Summary& summary() const { return summary_; }
    // The statistics of `span`, which must lie inside the samples.
    Statistics statistics(Span span) const;

private:
    std::span<const std::int16_t> samples_;
    std::vector<std::int64_t> sums_;   // sums_[i]: the sum of the first i samples
    std::vector<std::int64_t> powers_; // of their squares
    Summary summary_;
};

} // namespace kelvane::analysis
