// A recording's samples made ready for measuring any span of them at once:
// sums of the values and of their squares kept per block, and the block
// extremes, so that a span's statistics cost little whatever its length.
#pragma once

#include "analysis/summary.h"
#include "reading/samples.h"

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

// In counts. Integer samples are summed exactly: each figure is the double
// nearest to the exact value (within one unit in the last place past 2^53).
// Float samples are summed with compensation, as closely as math.fsum.
struct Statistics {
    std::int64_t samples = 0;
    double min = 0, max = 0, peakToPeak = 0;
    double mean = 0;  // sum x / n
    double rms = 0;   // sqrt(sum x^2 / n)
    double acRms = 0; // sqrt(sum x^2 / n - mean^2), the population standard deviation
};

// The statistics of `span` of `samples` (which it must lie inside) in one
// pass, without prefix sums: for a span measured once, as a whole recording in
// a batch is. Figure for figure what Prepared::statistics gives.
Statistics statisticsOf(const Samples& samples, Span span);

// Refers to the samples it was made from: they must outlive it.
class Prepared {
public:
    Prepared() = default;
    explicit Prepared(const Samples& samples);
    // Over `summary`'s samples, sharing it; it is built first where it is not yet.
    explicit Prepared(const Summary& summary);

    const Samples& samples() const { return samples_; }
    const Summary& summary() const { return summary_; }
    // The statistics of `span`, which must lie inside the samples.
    Statistics statistics(Span span) const;

private:
    Samples samples_;
    // Integer samples: sums_[b], the sum of the samples before block b, exact;
    // powers_[b], of their squares. Float samples: each block's own sums and
    // the rounding errors they carry (kept apart, or blocks that cancel lose them).
    std::vector<__int128> sums_, powers_;
    std::vector<double> realSums_, realPowers_, realSumErrors_, realPowerErrors_;
    Summary summary_;
};

} // namespace kelvane::analysis
