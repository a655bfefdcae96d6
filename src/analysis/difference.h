// Two recordings compared sample by sample over the samples both hold.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kelvane::analysis {

struct Comparison {
    std::size_t compared = 0;
    bool sameLength = true;
    long long largestCounts = 0;        // the largest |a - b| in counts
    std::optional<double> largestValue; // and in values, where both have them
    std::size_t largestAt = 0;          // the first index where |a - b| is largest
    double rmsCounts = 0;               // of a - b
    std::optional<double> rmsValue;
    std::optional<double> correlation; // Pearson's; none where either is constant
    bool identical() const { return sameLength && largestCounts == 0; }
};

// `unitsA` and `unitsB` are units per count where both recordings have values
// in the same units, else none.
Comparison compare(std::span<const std::int16_t> a, std::span<const std::int16_t> b,
                   std::optional<double> unitsA, std::optional<double> unitsB);

} // namespace kelvane::analysis
