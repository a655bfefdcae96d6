#include "analysis/events.h"

#include "analysis/timing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>

namespace kelvane::analysis {

namespace {

using Samples = std::span<const std::int16_t>;

// The span is looked at in blocks of BLOCK samples, each with its least and
// greatest sample: a detector passes over a block that cannot hold (or end)
// any of its events, which in a long recording is nearly every block.
constexpr std::size_t BLOCK = 64;

struct Extent {
    int lo = 0, hi = 0;
};

class Blocks {
public:
    Blocks(Samples x, Span span) : first_(span.first), last_(span.last) {
        const std::size_t n = span.size();
        extents_.resize((n + BLOCK - 1) / BLOCK);
        const std::int16_t* p = x.data() + span.first;
        std::size_t b = 0;
        for (; (b + 1) * BLOCK <= n; ++b, p += BLOCK) { // whole blocks: a fixed count, vectorized
            std::int16_t lo = p[0], hi = p[0];
            for (std::size_t i = 1; i < BLOCK; ++i) {
                lo = std::min(lo, p[i]);
                hi = std::max(hi, p[i]);
            }
            extents_[b] = {lo, hi};
        }
        if (b < extents_.size()) {
            const auto [lo, hi] = std::minmax_element(p, x.data() + span.last + 1);
            extents_[b] = {*lo, *hi};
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

// Runs at or beyond `level`, ended once the signal is back strictly past
// level -+ hysteresis.
void runsBeyond(Samples x, Span span, const Blocks& blocks, Level level, double hysteresis,
                EventKind kind, std::vector<Event>& events) {
    const double sign = level.upward ? 1 : -1;
    const double at = sign * level.counts, back = at - hysteresis;
    bool inside = false;
    Event e{kind, 0, 0, 0, 0, 0};
    auto close = [&] {
        e.start = e.first == span.first ? static_cast<double>(e.first)
                                        : crossing(x, e.first - 1, level.counts);
        e.end =
            e.last == span.last ? static_cast<double>(e.last) : crossing(x, e.last, level.counts);
        events.push_back(e);
        inside = false;
    };
    for (std::size_t b = 0; b < blocks.count(); ++b) {
        // The block's samples as seen from the level's side: none reaches the
        // level, and inside a run none is back past it either.
        const double most = level.upward ? blocks[b].hi : -blocks[b].lo;
        const double least = level.upward ? blocks[b].lo : -blocks[b].hi;
        if (most < at && (!inside || least >= back))
            continue;
        for (std::size_t i = blocks.from(b), to = blocks.to(b); i <= to; ++i) {
            const double v = sign * x[i];
            if (v >= at) {
                if (!inside) {
                    inside = true;
                    e.first = i;
                    e.extreme = x[i];
                }
                e.last = i;
                if (v > sign * e.extreme)
                    e.extreme = x[i];
            } else if (inside && v < back) {
                close();
            }
        }
    }
    if (inside)
        close();
}

// Twice the median absolute deviation of the samples counted in `counts`
// (value i + `offset` seen counts[i] times, `total` in all) from the median
// whose double is `median2`, exactly: the deviations are walked outwards from
// the median in their order, never stored.
std::int64_t twiceDeviation(const std::vector<std::uint32_t>& counts, std::int64_t offset,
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
std::int64_t twiceMedian(const std::vector<std::uint32_t>& counts, std::int64_t offset,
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
class Neighbourhood {
public:
    void add(std::int16_t v) {
        std::size_t at = n_++;
        for (; at > 0 && w_[at - 1] > v; --at)
            w_[at] = w_[at - 1];
        w_[at] = v;
    }
    void drop(std::int16_t v) {
        std::size_t at = 0;
        while (w_[at] != v)
            ++at;
        for (--n_; at < n_; ++at)
            w_[at] = w_[at + 1];
    }
    // Twice the median, exactly.
    int twiceMedian() const { return n_ % 2 == 1 ? 2 * w_[n_ / 2] : w_[n_ / 2 - 1] + w_[n_ / 2]; }

private:
    std::array<std::int16_t, 10> w_{};
    std::size_t n_ = 0;
};

void spikes(Samples x, Span span, const Blocks& blocks, double k, std::vector<Event>& events) {
    // sigma from the median absolute deviation: counted over the span's range
    // of values, not sorted, as the samples are whole numbers.
    const std::size_t n = span.size();
    const Extent range = blocks.whole();
    thread_local std::vector<std::uint32_t> counts;
    counts.assign(static_cast<std::size_t>(range.hi - range.lo) + 1, 0);
    for (std::size_t i = span.first; i <= span.last; ++i)
        ++counts[static_cast<std::size_t>(x[i] - range.lo)];
    const std::int64_t median2 = twiceMedian(counts, range.lo, n);
    // Twice the median of 2 |x - median| is 4 MAD.
    const double mad = static_cast<double>(twiceDeviation(counts, range.lo, median2, n)) / 4;
    const double limit = k * 1.4826 * mad;

    bool inside = false;
    Event e{EventKind::Spike, 0, 0, 0, 0, 0};
    double furthest = 0;
    // Blocks whose samples, with four on either side, lie within `limit` of
    // each other hold no spike (a median lies among its samples) and are
    // passed over; in the others each sample's neighbourhood i - 4 .. i + 4
    // (inside the span) slides along.
    for (std::size_t b = 0; b < blocks.count(); ++b) {
        const std::size_t start = blocks.from(b), end = blocks.to(b);
        const std::size_t from = start - std::min<std::size_t>(5, start - span.first);
        const std::size_t to = std::min(span.last, end + 4);
        int lo = blocks[b].lo, hi = blocks[b].hi;
        for (std::size_t j = from; j < start; ++j) {
            lo = std::min<int>(lo, x[j]);
            hi = std::max<int>(hi, x[j]);
        }
        for (std::size_t j = end + 1; j <= to; ++j) {
            lo = std::min<int>(lo, x[j]);
            hi = std::max<int>(hi, x[j]);
        }
        if (hi - lo <= limit) {
            if (inside) {
                inside = false;
                events.push_back(e);
            }
            continue;
        }
        Neighbourhood around; // before sample i: i - 5 .. i + 3
        for (std::size_t j = from; j <= std::min(span.last, start + 3); ++j)
            around.add(x[j]);
        for (std::size_t i = start; i <= end; ++i) {
            if (i + 4 <= span.last)
                around.add(x[i + 4]);
            if (i >= span.first + 5)
                around.drop(x[i - 5]);
            const double away = std::abs(x[i] - around.twiceMedian() / 2.0);
            if (away > limit) {
                if (!inside) {
                    inside = true;
                    e.first = i;
                    furthest = -1;
                }
                e.last = i;
                if (away > furthest) {
                    furthest = away;
                    e.extreme = x[i];
                }
            } else if (inside) {
                inside = false;
                events.push_back(e);
            }
        }
    }
    if (inside)
        events.push_back(e);
}

// Runs of 3 or more equal samples at the rails; only blocks that reach a rail
// are looked at.
void clippedRuns(Samples x, const Blocks& blocks, Rails rails, std::vector<Event>& events) {
    auto atRail = [rails](int v) { return v >= rails.top || v <= rails.bottom; };
    bool open = false; // a run of equal samples at a rail from `first` to the one before
    std::size_t first = 0;
    auto close = [&](std::size_t last) {
        if (open && last - first + 1 >= 3)
            events.push_back({EventKind::Clipped, first, last, 0, 0, x[first]});
        open = false;
    };
    for (std::size_t b = 0; b < blocks.count(); ++b) {
        if (blocks[b].hi < rails.top && blocks[b].lo > rails.bottom) {
            close(blocks.from(b) - 1);
            continue;
        }
        for (std::size_t i = blocks.from(b), to = blocks.to(b); i <= to; ++i) {
            if (open && x[i] == x[first])
                continue;
            close(i - 1);
            if (atRail(x[i])) {
                open = true;
                first = i;
            }
        }
    }
    if (blocks.count() > 0)
        close(blocks.to(blocks.count() - 1));
}

// Runs of `least` (2 or more) equal samples. Any such run holds one of every
// least-th sample, so only those are looked at, and the run around one that
// equals a neighbour is measured.
void flatRuns(Samples x, Span span, std::size_t least, std::vector<Event>& events) {
    const std::size_t step = least;
    for (std::size_t p = span.first; p <= span.last;) {
        const std::int16_t v = x[p];
        if (!(p > span.first && x[p - 1] == v) && !(p < span.last && x[p + 1] == v)) {
            if (span.last - p < step)
                break;
            p += step;
            continue;
        }
        std::size_t first = p, last = p;
        while (first > span.first && x[first - 1] == v)
            --first;
        while (last < span.last && x[last + 1] == v)
            ++last;
        if (last - first + 1 >= least)
            events.push_back({EventKind::Flat, first, last, 0, 0, v});
        p = last + 1;
    }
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
    if (bits >= 8 && bits <= 15)
        return {-(1 << (bits - 1)), (1 << (bits - 1)) - 1};
    return {};
}

std::vector<Event> findEvents(Samples x, Span span, const Detectors& d) {
    std::vector<Event> events;
    if (span.last >= x.size() || span.first > span.last)
        return events;
    const Blocks blocks(x, span);
    if (d.above || d.below) {
        const double hysteresis =
            d.hysteresis ? *d.hysteresis : (blocks.whole().hi - blocks.whole().lo) / 100.0;
        if (d.above)
            runsBeyond(x, span, blocks, *d.above, hysteresis, EventKind::Above, events);
        if (d.below)
            runsBeyond(x, span, blocks, *d.below, hysteresis, EventKind::Below, events);
    }
    if (d.spike)
        spikes(x, span, blocks, *d.spike, events);
    if (d.clipped)
        clippedRuns(x, blocks, railsOf(d.bits), events);
    if (d.flat >= 2)
        flatRuns(x, span, d.flat, events);
    for (Event& e : events)
        if (e.kind == EventKind::Spike || e.kind == EventKind::Clipped ||
            e.kind == EventKind::Flat) {
            e.start = static_cast<double>(e.first);
            e.end = static_cast<double>(e.last);
        }
    std::erase_if(events, [&](const Event& e) { return e.end - e.start < d.minDuration; });
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return std::tie(a.first, a.kind, a.last) < std::tie(b.first, b.kind, b.last);
    });
    return events;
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
