// The smallest and largest sample over any range of a recording, from a
// pyramid of block minima and maxima over the samples themselves: a range
// costs O(log n), so a repaint costs O(width log n) whatever the number of
// samples, and the pyramid takes a small part of the samples' memory.
//
// A summary may be built later, on another thread, a run of blocks at a time:
// what is built so far answers at once, the rest from the samples themselves.
#pragma once

#include "reading/samples.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kelvane::analysis {

struct MinMax {
    double min = 0;
    double max = 0;
};

class Summary {
public:
    Summary() = default;
    // Built at once over `samples`, which it shares and keeps alive.
    explicit Summary(const Samples& samples);
    // Over `samples`, nothing built yet: build() builds it.
    static Summary unbuilt(const Samples& samples);

    // Builds what is not built yet, from the start, a run of blocks at a time;
    // after each run `step` gets the share of the samples built so far and may
    // return false to stop there (a later build goes on from there). Safe on
    // any thread while others read; one build runs at a time (another waits).
    // Copies share what is built. True once the whole is built.
    bool build(const std::function<bool(double)>& step = {}) const;
    bool ready() const;
    // The share of the samples built, 0 to 1.
    double built() const;

    const Samples& samples() const;
    std::size_t size() const { return samples().size(); }
    // Over the samples [first, last); `first` < `last` <= size(). Where the
    // summary is not built yet, from the samples themselves.
    MinMax range(std::size_t first, std::size_t last) const;
    // The same where it costs little: from what is built, with at most
    // `readLimit` samples read one by one; nullopt where that is not enough.
    std::optional<MinMax> quickRange(std::size_t first, std::size_t last,
                                     std::size_t readLimit) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace kelvane::analysis
