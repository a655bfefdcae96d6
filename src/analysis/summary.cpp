#include "analysis/summary.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <vector>

namespace kelvane::analysis {

namespace {

// Samples a block of the pyramid's lowest level holds.
constexpr std::size_t BLOCK = 64;
// Blocks a run of a build makes before it says how far it is (4 M samples).
constexpr std::size_t RUN = 1 << 16;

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

const Samples NO_SAMPLES;

} // namespace

struct Summary::State {
    Samples samples;
    // Level k: aligned blocks of BLOCK x 2^k samples. Made whole by the first
    // build before anything is marked built, then filled in order.
    std::vector<std::vector<MinMax>> levels;
    // The samples [0, built) are built at every level: a multiple of BLOCK,
    // or every sample once the whole is built.
    std::atomic<std::size_t> built{0};
    std::mutex building;
};

Summary::Summary(const Samples& samples) : Summary(unbuilt(samples)) {
    build();
}

Summary Summary::unbuilt(const Samples& samples) {
    Summary summary;
    summary.state_ = std::make_shared<State>();
    summary.state_->samples = samples;
    return summary;
}

const Samples& Summary::samples() const {
    return state_ ? state_->samples : NO_SAMPLES;
}

bool Summary::ready() const {
    return !state_ || state_->built.load(std::memory_order_acquire) == state_->samples.size();
}

double Summary::built() const {
    if (!state_ || state_->samples.empty())
        return 1;
    return static_cast<double>(state_->built.load(std::memory_order_acquire)) /
           static_cast<double>(state_->samples.size());
}

bool Summary::build(const std::function<bool(double)>& step) const {
    if (ready())
        return true;
    State& s = *state_;
    const std::lock_guard lock(s.building);
    const std::size_t n = s.samples.size();
    const std::size_t blocks = n / BLOCK;
    if (s.levels.empty() && blocks > 0) {
        s.levels.emplace_back(blocks);
        while (s.levels.back().size() > 1)
            s.levels.emplace_back(s.levels.back().size() / 2);
    }
    // Entry i of level k covers blocks [i 2^k, (i + 1) 2^k): those entries are
    // built whose blocks all are.
    std::size_t done = s.built.load(std::memory_order_relaxed) / BLOCK;
    while (done < blocks) {
        const std::size_t end = std::min(blocks, done + RUN);
        std::vector<MinMax>& bottom = s.levels[0];
        s.samples.visit([&](auto x) { // the run in the samples' own type
            for (std::size_t b = done; b < end; ++b) {
                const auto* v = x.data() + b * BLOCK;
                auto lo = v[0], hi = v[0];
                for (std::size_t i = 1; i < BLOCK; ++i) {
                    lo = std::min(lo, v[i]);
                    hi = std::max(hi, v[i]);
                }
                bottom[b] = {static_cast<double>(lo), static_cast<double>(hi)};
            }
        });
        for (std::size_t k = 1; k < s.levels.size(); ++k) {
            const std::vector<MinMax>& below = s.levels[k - 1];
            std::vector<MinMax>& level = s.levels[k];
            const std::size_t to = std::min(level.size(), end >> k);
            for (std::size_t i = done >> k; i < to; ++i)
                level[i] = join(below[2 * i], below[2 * i + 1]);
        }
        done = end;
        s.built.store(done == blocks ? n : done * BLOCK, std::memory_order_release);
        if (step && !step(static_cast<double>(done) / static_cast<double>(blocks)) && done < blocks)
            return false;
    }
    s.built.store(n, std::memory_order_release);
    return true;
}

MinMax Summary::range(std::size_t first, std::size_t last) const {
    if (!state_)
        return NONE;
    const State& s = *state_;
    const std::size_t built = s.built.load(std::memory_order_acquire);
    if (last > built) // the rest from the samples
        return first >= built ? scan(s.samples, first, last)
                              : join(range(first, built), scan(s.samples, built, last));
    // The ragged ends sample by sample, the whole blocks between from the pyramid.
    const std::size_t firstBlock = (first + BLOCK - 1) / BLOCK, lastBlock = last / BLOCK;
    if (firstBlock >= lastBlock)
        return scan(s.samples, first, last);
    MinMax result =
        join(scan(s.samples, first, firstBlock * BLOCK), scan(s.samples, lastBlock * BLOCK, last));
    // Climb the pyramid, taking the blocks at the range's ragged ends at each level.
    std::size_t a = firstBlock, b = lastBlock;
    for (std::size_t k = 0; a < b; ++k) {
        const std::vector<MinMax>& level = s.levels[k];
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

std::optional<MinMax> Summary::quickRange(std::size_t first, std::size_t last,
                                          std::size_t readLimit) const {
    const std::size_t built = state_ ? state_->built.load(std::memory_order_acquire) : 0;
    if (last > built && last - std::max(first, built) > readLimit)
        return std::nullopt;
    return range(first, last);
}

} // namespace kelvane::analysis
