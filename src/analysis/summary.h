// The smallest and largest sample over any range of a recording, from a
// pyramid of block minima and maxima over the samples themselves: a range
// costs O(log n), so a repaint costs O(width log n) whatever the number of
// samples, and the pyramid takes a small part of the samples' memory.
#pragma once

#include "reading/samples.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvane::analysis {

struct MinMax {
    double min = 0;
    double max = 0;
};

class Summary {
public:
    Summary() = default;
    // Shares `samples`, which it keeps alive.
    explicit Summary(const Samples& samples);

    std::size_t size() const { return samples_.size(); }
    // Over the samples [first, last); `first` < `last` <= size().
    MinMax range(std::size_t first, std::size_t last) const;

private:
    Samples samples_;
    std::vector<std::vector<MinMax>> levels_; // level k: aligned blocks of BLOCK x 2^k samples
};

} // namespace kelvane::analysis
