#include "analysis/events.h"

#include "analysis/timing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <type_traits>

namespace kelvane::analysis {

namespace {

template <typename T> using Values = std::span<const T>;

// The span is looked at in blocks of BLOCK samples, each with its least and
// greatest sample: a detector passes over a block that cannot hold (or end)
// any of its events, which in a long recording is nearly every block.
constexpr std::size_t BLOCK = 64;

struct Extent {
    double lo = 0, hi = 0;
};

// How often each 16-bit value occurs in a span, for its median and median
// absolute deviation. Two tables of every value take the samples in turn, so
// that neighbours of the same value do not wait on each other's count; the
// tables belong to the thread and are left all zero for its next span.
class Tally {
public:
    static constexpr std::size_t VALUES = 65536;
    Tally() {
        if (tables_.empty())
            tables_.assign(2 * VALUES, 0);
    }
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;
    ~Tally() {
        if (lo_ > hi_) { // not folded: the whole tables
            std::fill(tables_.begin(), tables_.end(), 0);
            return;
        }
        std::fill(tables_.begin() + index(lo_), tables_.begin() + index(hi_) + 1, 0);
        std::fill(tables_.begin() + VALUES + index(lo_), tables_.begin() + VALUES + index(hi_) + 1,
                  0);
    }
    void add(const std::int16_t* p, std::size_t n) {
        std::uint32_t* even = tables_.data() + VALUES / 2;
        std::uint32_t* odd = even + VALUES;
        std::size_t i = 0;
        for (; i + 2 <= n; i += 2) {
            ++even[p[i]];
            ++odd[p[i + 1]];
        }
        if (i < n)
            ++even[p[i]];
    }
    // The counts of the values lo..hi (all the span's), the second table added
    // into the first.
    std::span<const std::uint32_t> fold(int lo, int hi) {
        lo_ = lo;
        hi_ = hi;
        std::uint32_t* counts = tables_.data() + index(lo);
        const std::uint32_t* odd = counts + VALUES;
        const std::size_t size = index(hi) - index(lo) + 1;
        for (std::size_t v = 0; v < size; ++v)
            counts[v] += odd[v];
        return {counts, size};
    }

private:
    static std::size_t index(int v) { return static_cast<std::size_t>(v + 32768); }
    static thread_local std::vector<std::uint32_t> tables_;
    int lo_ = 1, hi_ = 0;
};

thread_local std::vector<std::uint32_t> Tally::tables_;

// The span's blocks and their extents, read in one pass over the samples that
// also counts them in `tally` where one is given.
template <typename T> class Blocks {
public:
    // `tally`: 16-bit samples alone.
    Blocks(Values<T> x, Span span, Tally* tally) : first_(span.first), last_(span.last) {
        const std::size_t n = span.size();
        extents_.resize((n + BLOCK - 1) / BLOCK);
        const T* p = x.data() + span.first;
        std::size_t b = 0;
        for (; (b + 1) * BLOCK <= n; ++b, p += BLOCK) { // whole blocks: a fixed count, vectorized
            T lo = p[0], hi = p[0];
            for (std::size_t i = 1; i < BLOCK; ++i) {
                lo = std::min(lo, p[i]);
                hi = std::max(hi, p[i]);
            }
            extents_[b] = {static_cast<double>(lo), static_cast<double>(hi)};
            if constexpr (std::is_same_v<T, std::int16_t>)
                if (tally)
                    tally->add(p, BLOCK);
        }
        if (b < extents_.size()) {
            const T* end = x.data() + span.last + 1;
            const auto [lo, hi] = std::minmax_element(p, end);
            extents_[b] = {static_cast<double>(*lo), static_cast<double>(*hi)};
            if constexpr (std::is_same_v<T, std::int16_t>)
                if (tally)
                    tally->add(p, static_cast<std::size_t>(end - p));
        }
        whole_ = extents_.front();
        for (const Extent& e : extents_)
            whole_ = {std::min(whole_.lo, e.lo), std::max(whole_.hi, e.hi)};
    }
    std::size_t count() const { return extents_.size(); }
    const Extent& operator[](std::size_t b) const { return extents_[b]; }
    std::size_t from(std::size_t b) const { return first_ + b * BLOCK; }
    std::size_t to(std::size_t b) const { return std::min(last_, first_ + b * BLOCK + BLOCK - 1); }
    // The least and greatest sample of the span.
    Extent whole() const { return whole_; }

private:
    std::size_t first_, last_;
    std::vector<Extent> extents_;
    Extent whole_;
};

// Each detector below keeps its state between blocks: the span's blocks are
// fed to every active detector in turn, in one pass, each passing over the
// blocks that cannot hold its events, and finish() ends what is still open.
// Each appends its events, in order of their first sample, to its own list.

// Runs at or beyond `level`, ended once the signal is back strictly past
// level -+ hysteresis.
template <typename T> class RunsBeyond {
public:
    RunsBeyond(Values<T> x, Span span, Level level, double hysteresis, EventKind kind)
        : x_(x), span_(span), level_(level), sign_(level.upward ? 1 : -1),
          at_(sign_ * level.counts), back_(at_ - hysteresis), e_{kind, 0, 0, 0, 0, 0} {}

    void feed(const Blocks<T>& blocks, std::size_t b) {
        // The block's samples as seen from the level's side: none reaches the
        // level, and inside a run none is back past it either.
        const double most = level_.upward ? blocks[b].hi : -blocks[b].lo;
        const double least = level_.upward ? blocks[b].lo : -blocks[b].hi;
        if (most < at_ && (!inside_ || least >= back_))
            return;
        for (std::size_t i = blocks.from(b), to = blocks.to(b); i <= to; ++i) {
            const double v = sign_ * x_[i];
            if (v >= at_) {
                if (!inside_) {
                    inside_ = true;
                    e_.first = i;
                    e_.extreme = x_[i];
                }
                e_.last = i;
                if (v > sign_ * e_.extreme)
                    e_.extreme = x_[i];
            } else if (inside_ && v < back_) {
                close();
            }
        }
    }
    void finish() {
        if (inside_)
            close();
    }
    std::vector<Event> events;

private:
    void close() {
        e_.start = e_.first == span_.first ? static_cast<double>(e_.first)
                                           : crossing(x_, e_.first - 1, level_.counts);
        e_.end = e_.last == span_.last ? static_cast<double>(e_.last)
                                       : crossing(x_, e_.last, level_.counts);
        events.push_back(e_);
        inside_ = false;
    }

    Values<T> x_;
    Span span_;
    Level level_;
    double sign_, at_, back_;
    bool inside_ = false;
    Event e_;
};

// Twice the median absolute deviation of the samples counted in `counts`
// (value i + `offset` seen counts[i] times, `total` in all) from the median
// whose double is `median2`, exactly: the deviations are walked outwards from
// the median in their order, never stored.
std::int64_t twiceDeviation(std::span<const std::uint32_t> counts, std::int64_t offset,
                            std::int64_t median2, std::size_t total) {
    const std::size_t lowRank = (total - 1) / 2, highRank = total / 2;
    const std::int64_t m = median2 - 2 * offset; // twice the median as an index, >= 0
    const auto size = static_cast<std::int64_t>(counts.size());
    std::int64_t down = m / 2, up = down + 1; // the nearest indices at or below, above
    std::int64_t low = 0;
    std::size_t seen = 0;
    bool haveLow = false;
    while (down >= 0 || up < size) {
        // Doubled deviations of the two candidates; the nearer one comes first.
        const std::int64_t fromDown =
            down >= 0 ? m - 2 * down : std::numeric_limits<std::int64_t>::max();
        const std::int64_t fromUp =
            up < size ? 2 * up - m : std::numeric_limits<std::int64_t>::max();
        const bool takeDown = fromDown <= fromUp;
        const std::int64_t d = takeDown ? fromDown : fromUp;
        const std::uint32_t c = counts[static_cast<std::size_t>(takeDown ? down : up)];
        takeDown ? --down : ++up;
        if (c == 0)
            continue;
        if (!haveLow && seen + c > lowRank) {
            low = d;
            haveLow = true;
        }
        if (seen + c > highRank)
            return low + d;
        seen += c;
    }
    return 0; // not reached: `total` samples are counted
}

// Twice the median of the values counted in `counts` (value i + `offset` seen
// counts[i] times, `total` in all): the sum of the two middle ones for an even
// total, exactly.
std::int64_t twiceMedian(std::span<const std::uint32_t> counts, std::int64_t offset,
                         std::size_t total) {
    // The values at ranks (total - 1) / 2 and total / 2, from 0.
    const std::size_t lowRank = (total - 1) / 2, highRank = total / 2;
    std::int64_t low = 0, high = 0;
    std::size_t seen = 0;
    bool haveLow = false;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        seen += counts[i];
        if (!haveLow && seen > lowRank) {
            low = static_cast<std::int64_t>(i) + offset;
            haveLow = true;
        }
        if (seen > highRank) {
            high = static_cast<std::int64_t>(i) + offset;
            break;
        }
    }
    return low + high;
}

// The samples of a sliding neighbourhood of up to nine, kept in order: a step
// adds one sample and drops one, each moving at most eight others.
template <typename T> class Neighbourhood {
public:
    void add(T v) {
        std::size_t at = n_++;
        for (; at > 0 && w_[at - 1] > v; --at)
            w_[at] = w_[at - 1];
        w_[at] = v;
    }
    void drop(T v) {
        std::size_t at = 0;
        while (w_[at] != v)
            ++at;
        for (--n_; at < n_; ++at)
            w_[at] = w_[at + 1];
    }
    // Twice the median, exactly.
    double twiceMedian() const {
        return n_ % 2 == 1 ? 2.0 * w_[n_ / 2] : double(w_[n_ / 2 - 1]) + double(w_[n_ / 2]);
    }

private:
    std::array<T, 10> w_{};
    std::size_t n_ = 0;
};

// The limit of the spike detector: K sigma, sigma from the median absolute
// deviation, counted over the span's range of values, not sorted, as the
// samples are whole numbers.
double spikeLimit(std::span<const std::uint32_t> counts, int lo, std::size_t n, double k) {
    const std::int64_t median2 = twiceMedian(counts, lo, n);
    // Twice the median of 2 |x - median| is 4 MAD.
    const double mad = static_cast<double>(twiceDeviation(counts, lo, median2, n)) / 4;
    return k * 1.4826 * mad;
}

// Samples further than `limit` from the median of their neighbourhood.
template <typename T> class Spikes {
public:
    Spikes(Values<T> x, Span span, double limit) : x_(x), span_(span), limit_(limit) {}

    void feed(const Blocks<T>& blocks, std::size_t b) {
        // A block whose samples, with four on either side, lie within `limit`
        // of each other holds no spike (a median lies among its samples) and
        // is passed over; in the others each sample's neighbourhood i - 4 ..
        // i + 4 (inside the span) slides along.
        const std::size_t start = blocks.from(b), end = blocks.to(b);
        const std::size_t from = start - std::min<std::size_t>(5, start - span_.first);
        const std::size_t to = std::min(span_.last, end + 4);
        double lo = blocks[b].lo, hi = blocks[b].hi;
        for (std::size_t j = from; j < start; ++j) {
            lo = std::min<double>(lo, x_[j]);
            hi = std::max<double>(hi, x_[j]);
        }
        for (std::size_t j = end + 1; j <= to; ++j) {
            lo = std::min<double>(lo, x_[j]);
            hi = std::max<double>(hi, x_[j]);
        }
        if (hi - lo <= limit_) {
            finish();
            return;
        }
        Neighbourhood<T> around; // before sample i: i - 5 .. i + 3
        for (std::size_t j = from; j <= std::min(span_.last, start + 3); ++j)
            around.add(x_[j]);
        for (std::size_t i = start; i <= end; ++i) {
            if (i + 4 <= span_.last)
                around.add(x_[i + 4]);
            if (i >= span_.first + 5)
                around.drop(x_[i - 5]);
            const double away = std::abs(static_cast<double>(x_[i]) - around.twiceMedian() / 2.0);
            if (away > limit_) {
                if (!inside_) {
                    inside_ = true;
                    e_.first = i;
                    furthest_ = -1;
                }
                e_.last = i;
                if (away > furthest_) {
                    furthest_ = away;
                    e_.extreme = x_[i];
                }
            } else {
                finish();
            }
        }
    }
    void finish() {
        if (!inside_)
            return;
        inside_ = false;
        e_.start = static_cast<double>(e_.first);
        e_.end = static_cast<double>(e_.last);
        events.push_back(e_);
    }
    std::vector<Event> events;

private:
    Values<T> x_;
    Span span_;
    double limit_;
    bool inside_ = false;
    Event e_{EventKind::Spike, 0, 0, 0, 0, 0};
    double furthest_ = 0;
};

// Runs of 3 or more equal samples at the rails; only blocks that reach a rail
// are looked at.
template <typename T> class ClippedRuns {
public:
    ClippedRuns(Values<T> x, Rails rails) : x_(x), rails_(rails) {}

    void feed(const Blocks<T>& blocks, std::size_t b) {
        if (blocks[b].hi < rails_.top && blocks[b].lo > rails_.bottom) {
            close(blocks.from(b) - 1);
            return;
        }
        for (std::size_t i = blocks.from(b), to = blocks.to(b); i <= to; ++i) {
            if (open_ && x_[i] == x_[first_])
                continue;
            close(i - 1);
            if (x_[i] >= rails_.top || x_[i] <= rails_.bottom) {
                open_ = true;
                first_ = i;
            }
        }
    }
    void finish(const Blocks<T>& blocks) {
        if (blocks.count() > 0)
            close(blocks.to(blocks.count() - 1));
    }
    std::vector<Event> events;

private:
    void close(std::size_t last) {
        if (open_ && last - first_ + 1 >= 3) {
            const auto at = static_cast<double>(first_);
            events.push_back({EventKind::Clipped, first_, last, at, static_cast<double>(last),
                              static_cast<double>(x_[first_])});
        }
        open_ = false;
    }

    Values<T> x_;
    Rails rails_;
    bool open_ = false; // a run of equal samples at a rail from `first_` to the one before
    std::size_t first_ = 0;
};

// Runs of `least` (2 or more) equal samples. Any such run holds one of every
// least-th sample, so only those are looked at, and the run around one that
// equals a neighbour is measured (across the blocks it spans).
template <typename T> class FlatRuns {
public:
    FlatRuns(Values<T> x, Span span, std::size_t least)
        : x_(x), span_(span), least_(least), p_(span.first) {}

    void feed(const Blocks<T>& blocks, std::size_t b) {
        for (const std::size_t to = blocks.to(b); p_ <= to;) {
            const T v = x_[p_];
            if (!(p_ > span_.first && x_[p_ - 1] == v) && !(p_ < span_.last && x_[p_ + 1] == v)) {
                if (span_.last - p_ < least_) {
                    p_ = span_.last + 1; // no further one fits
                    return;
                }
                p_ += least_;
                continue;
            }
            std::size_t first = p_, last = p_;
            while (first > span_.first && x_[first - 1] == v)
                --first;
            while (last < span_.last && x_[last + 1] == v)
                ++last;
            if (last - first + 1 >= least_)
                events.push_back({EventKind::Flat, first, last, static_cast<double>(first),
                                  static_cast<double>(last), static_cast<double>(v)});
            p_ = last + 1;
        }
    }
    std::vector<Event> events;

private:
    Values<T> x_;
    Span span_;
    std::size_t least_;
    std::size_t p_; // the next sample to look at
};

// The detectors' lists, each in order of first sample, merged in order of
// first sample, then kind (the lists are given in the order of their kinds;
// no two events of one kind start at the same sample); events shorter than
// `minDuration` are left out.
std::vector<Event> merged(std::initializer_list<const std::vector<Event>*> lists,
                          double minDuration) {
    std::array<const Event*, 5> at{}, end{};
    std::size_t n = 0, total = 0;
    for (const std::vector<Event>* list : lists)
        if (!list->empty()) {
            at[n] = list->data();
            end[n] = list->data() + list->size();
            total += list->size();
            ++n;
        }
    std::vector<Event> events;
    events.reserve(total);
    while (n > 0) {
        std::size_t next = 0;
        for (std::size_t k = 1; k < n; ++k)
            if (at[k]->first < at[next]->first)
                next = k;
        const Event& e = *at[next]++;
        if (!(e.end - e.start < minDuration))
            events.push_back(e);
        if (at[next] == end[next]) {
            for (std::size_t k = next + 1; k < n; ++k) {
                at[k - 1] = at[k];
                end[k - 1] = end[k];
            }
            --n;
        }
    }
    return events;
}

} // namespace

const char* kindName(EventKind kind) {
    switch (kind) {
    case EventKind::Above:
        return "above";
    case EventKind::Below:
        return "below";
    case EventKind::Spike:
        return "spike";
    case EventKind::Clipped:
        return "clipped";
    case EventKind::Flat:
        return "flat";
    }
    return "";
}

Rails railsOf(int bits) {
    if (bits >= 8 && bits <= 32)
        return {-std::ldexp(1.0, bits - 1), std::ldexp(1.0, bits - 1) - 1};
    return {};
}

namespace {

// The spike detector's limit over samples that are not 16-bit: the median and
// its absolute deviation from sorted copies.
template <typename T> double spikeLimitOf(Values<T> x, Span span, double k) {
    std::vector<double> v(x.begin() + static_cast<std::ptrdiff_t>(span.first),
                          x.begin() + static_cast<std::ptrdiff_t>(span.last + 1));
    auto median = [](std::vector<double>& values) {
        const std::size_t n = values.size(), mid = n / 2;
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid),
                         values.end());
        const double high = values[mid];
        if (n % 2 == 1)
            return high;
        const double low =
            *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
        return low / 2 + high / 2;
    };
    const double m = median(v);
    for (double& d : v)
        d = std::abs(d - m);
    return k * 1.4826 * median(v);
}

template <typename T> std::vector<Event> findEventsIn(Values<T> x, Span span, const Detectors& d) {
    if (span.last >= x.size() || span.first > span.last)
        return {};
    // One pass reads the span's extents (and counts its values for the spike
    // detector's limit); a second feeds each block to every active detector.
    constexpr bool SIXTEEN = std::is_same_v<T, std::int16_t>;
    std::optional<Tally> tally;
    if (SIXTEEN && d.spike)
        tally.emplace();
    const Blocks<T> blocks(x, span, tally ? &*tally : nullptr);
    const Extent whole = blocks.whole();
    const double hysteresis = d.hysteresis ? *d.hysteresis : (whole.hi - whole.lo) / 100.0;
    std::optional<RunsBeyond<T>> above, below;
    if (d.above)
        above.emplace(x, span, *d.above, hysteresis, EventKind::Above);
    if (d.below)
        below.emplace(x, span, *d.below, hysteresis, EventKind::Below);
    std::optional<Spikes<T>> spikes;
    if (d.spike) {
        if constexpr (SIXTEEN) {
            const auto lo = static_cast<int>(whole.lo), hi = static_cast<int>(whole.hi);
            spikes.emplace(x, span, spikeLimit(tally->fold(lo, hi), lo, span.size(), *d.spike));
        } else {
            spikes.emplace(x, span, spikeLimitOf(x, span, *d.spike));
        }
    }
    std::optional<ClippedRuns<T>> clipped;
    if (d.clipped)
        clipped.emplace(x, std::is_floating_point_v<T> ? Rails{-1, 1} : railsOf(d.bits));
    std::optional<FlatRuns<T>> flat;
    if (d.flat >= 2)
        flat.emplace(x, span, d.flat);

    for (std::size_t b = 0; b < blocks.count(); ++b) {
        if (above)
            above->feed(blocks, b);
        if (below)
            below->feed(blocks, b);
        if (spikes)
            spikes->feed(blocks, b);
        if (clipped)
            clipped->feed(blocks, b);
        if (flat)
            flat->feed(blocks, b);
    }
    const std::vector<Event> none;
    if (above)
        above->finish();
    if (below)
        below->finish();
    if (spikes)
        spikes->finish();
    if (clipped)
        clipped->finish(blocks);
    return merged({above ? &above->events : &none, below ? &below->events : &none,
                   spikes ? &spikes->events : &none, clipped ? &clipped->events : &none,
                   flat ? &flat->events : &none},
                  d.minDuration);
}

} // namespace

std::vector<Event> findEvents(const Samples& samples, Span span, const Detectors& detectors) {
    return samples.visit([&](auto x) { return findEventsIn(x, span, detectors); });
}

std::optional<Detectors> detectorsFor(const EventSettings& s, double unitsPerCount,
                                      double secondsPerSample, int bits, QString& why) {
    Detectors d;
    // Levels in units are counts x units per count; units that fall as the
    // counts rise turn a run above a level into one of low counts.
    const double scale = s.counts || unitsPerCount == 0 ? 1 : unitsPerCount;
    if (s.above)
        d.above = Level{*s.above / scale, scale > 0};
    if (s.below)
        d.below = Level{*s.below / scale, scale < 0};
    if (s.hysteresis)
        d.hysteresis = *s.hysteresis / std::abs(scale);
    d.spike = s.spike;
    d.clipped = s.clipped;
    d.bits = bits;
    d.flat = s.flat;
    if (s.minDuration > 0) {
        if (!(secondsPerSample > 0) || !std::isfinite(secondsPerSample)) {
            why = QStringLiteral("no usable sample period for --min-duration");
            return std::nullopt;
        }
        d.minDuration = s.minDuration / secondsPerSample;
    }
    return d;
}

} // namespace kelvane::analysis
