#include "analysis/summary.h"

#include <algorithm>
#include <limits>

namespace kelvane::analysis {

namespace {

// Samples a block of the pyramid's lowest level holds.
constexpr std::size_t BLOCK = 64;

MinMax join(MinMax a, MinMax b) {
    return {std::min(a.min, b.min), std::max(a.max, b.max)};
}

constexpr MinMax NONE{std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity()};

// The extremes of samples [first, last) read one by one.
MinMax scan(const Samples& samples, std::size_t first, std::size_t last) {
    return samples.visit([&](auto x) {
        using T = typename decltype(x)::value_type;
        if (first >= last)
            return NONE;
        T lo = x[first], hi = x[first];
        for (std::size_t i = first + 1; i < last; ++i) {
            lo = std::min(lo, x[i]);
            hi = std::max(hi, x[i]);
        }
        return MinMax{static_cast<double>(lo), static_cast<double>(hi)};
    });
}

} // namespace

Summary::Summary(const Samples& samples) : samples_(samples) {
    const std::size_t blocks = samples.size() / BLOCK;
    if (blocks == 0)
        return;
    std::vector<MinMax> level(blocks);
    for (std::size_t b = 0; b < blocks; ++b)
        level[b] = scan(samples, b * BLOCK, (b + 1) * BLOCK);
    levels_.push_back(std::move(level));
    while (levels_.back().size() > 1) {
        const std::vector<MinMax>& below = levels_.back();
        std::vector<MinMax> above(below.size() / 2);
        for (std::size_t i = 0; i < above.size(); ++i)
            above[i] = join(below[2 * i], below[2 * i + 1]);
        levels_.push_back(std::move(above));
    }
}

MinMax Summary::range(std::size_t first, std::size_t last) const {
    // The ragged ends sample by sample, the whole blocks between from the pyramid.
    const std::size_t firstBlock = (first + BLOCK - 1) / BLOCK, lastBlock = last / BLOCK;
    if (firstBlock >= lastBlock)
        return scan(samples_, first, last);
    MinMax result =
        join(scan(samples_, first, firstBlock * BLOCK), scan(samples_, lastBlock * BLOCK, last));
    // Climb the pyramid, taking the blocks at the range's ragged ends at each level.
    std::size_t a = firstBlock, b = lastBlock;
    for (std::size_t k = 0; a < b; ++k) {
        const std::vector<MinMax>& level = levels_[k];
        if (a & 1)
            result = join(result, level[a++]);
        if (b & 1)
            result = join(result, level[--b]);
        // A level's odd last block has no parent; it was taken just above.
        a /= 2;
        b /= 2;
    }
    return result;
}

} // namespace kelvane::analysis
