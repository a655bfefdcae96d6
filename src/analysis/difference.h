// Two recordings compared sample by sample over the samples both hold, and the
// header fields that give their counts a meaning.
#pragma once

#include "reading/samples.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvane::analysis {

struct Comparison {
    std::size_t compared = 0;
    bool sameLength = true;
    double largestCounts = 0;           // the largest |a - b| in counts
    std::size_t largestAt = 0;          // the first index where |a - b| is largest
    std::optional<double> largestValue; // the largest |a - b| in values, where both have them
    std::optional<std::size_t> largestValueAt; // the first index where that is
    double rmsCounts = 0;                      // of a - b
    std::optional<double> rmsValue;
    std::optional<double> correlation; // Pearson's, from exact sums; none where either is constant
};

// `unitsA` and `unitsB` are units per count where both recordings have values
// in the same units, else none.
Comparison compare(const Samples& a, const Samples& b, std::optional<double> unitsA,
                   std::optional<double> unitsB);

// Pearson's correlation of n pairs (x, y) from the exact sums of x, y, x^2, y^2
// and x y; none where either is constant (or n is 0).
std::optional<double> correlationOf(std::int64_t n, std::int64_t sumX, std::int64_t sumY,
                                    std::int64_t sumXX, std::int64_t sumYY, std::int64_t sumXY);

// What gives a recording's counts their meaning.
struct Meaning {
    double secondsPerSample = 0; // 0: no usable period
    std::string units;
    double unitsPerCount = 0; // 0: none usable
};

// The names of what differs between two recordings, in this order: "samples"
// (how many each holds), "counts" (a compared sample), "sample_period", "units",
// "units_per_count". Empty where they are the same.
std::vector<std::string> differences(const Comparison& c, const Meaning& a, const Meaning& b);

} // namespace kelvane::analysis
