// The smallest and largest sample over any range of a recording, from a
// pyramid of block minima and maxima: a range costs O(log n), so a repaint
// costs O(width log n) whatever the number of samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvane::analysis {

struct MinMax {
    std::int16_t min = 0;
    std::int16_t max = 0;
};

class Summary {
public:
    Summary() = default;
    explicit Summary(std::span<const std::int16_t> samples);

    std::size_t size() const { return levels_.empty() ? 0 : levels_.front().size(); }
    // Over the samples [first, last); `first` < `last` <= size().
    MinMax range(std::size_t first, std::size_t last) const;

private:
    std::vector<std::vector<MinMax>> levels_; // level k: aligned blocks of 2^k samples
};

} // namespace kelvane::analysis
