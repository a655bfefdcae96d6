#include "analysis/summary.h"

#include <algorithm>

namespace kelvane::analysis {

namespace {
MinMax join(MinMax a, MinMax b) {
    return {std::min(a.min, b.min), std::max(a.max, b.max)};
}
} // namespace

Summary::Summary(std::span<const std::int16_t> samples) {
    if (samples.empty())
        return;
    std::vector<MinMax> level(samples.size());
    std::transform(samples.begin(), samples.end(), level.begin(), [](std::int16_t s) {
        return MinMax{s, s};
    });
    levels_.push_back(std::move(level));
    while (levels_.back().size() > 1) {
        const std::vector<MinMax>& below = levels_.back();
        std::vector<MinMax> above((below.size() + 1) / 2);
        for (std::size_t i = 0; i < above.size(); ++i)
            above[i] =
                2 * i + 1 < below.size() ? join(below[2 * i], below[2 * i + 1]) : below[2 * i];
        levels_.push_back(std::move(above));
    }
}

MinMax Summary::range(std::size_t first, std::size_t last) const {
    MinMax result{INT16_MAX, INT16_MIN};
    // Climb the pyramid, taking the blocks at the range's ragged ends at each level.
    for (std::size_t k = 0; first < last; ++k) {
        const std::vector<MinMax>& level = levels_[k];
        if (first & 1)
            result = join(result, level[first++]);
        if (last & 1)
            result = join(result, level[--last]);
        first /= 2;
        last /= 2;
    }
    return result;
}

} // namespace kelvane::analysis
