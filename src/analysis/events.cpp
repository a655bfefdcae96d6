#include "analysis/events.h"

#include "analysis/timing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace kelvane::analysis {

namespace {

using Samples = std::span<const std::int16_t>;

// Runs at or beyond `level`, ended once the signal is back strictly past
// level -+ hysteresis.
void runsBeyond(Samples x, Span span, Level level, double hysteresis, EventKind kind,
                std::vector<Event>& events) {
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
    for (std::size_t i = span.first; i <= span.last; ++i) {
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
    if (inside)
        close();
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

void spikes(Samples x, Span span, double k, std::vector<Event>& events) {
    // sigma from the median absolute deviation: counted, not sorted, as the
    // samples are 16-bit; deviations kept doubled so that they stay whole.
    const std::size_t n = span.size();
    std::vector<std::uint32_t> counts(65536, 0);
    for (std::size_t i = span.first; i <= span.last; ++i)
        ++counts[static_cast<std::size_t>(x[i] + 32768)];
    const std::int64_t median2 = twiceMedian(counts, -32768, n);
    std::vector<std::uint32_t> deviations(2 * 65536 + 1, 0); // 2 |x - median|
    for (std::size_t v = 0; v < counts.size(); ++v)
        if (counts[v] != 0)
            deviations[static_cast<std::size_t>(
                std::llabs(2 * (static_cast<std::int64_t>(v) - 32768) - median2))] += counts[v];
    // Twice the median of 2 |x - median| is 4 MAD.
    const double mad = static_cast<double>(twiceMedian(deviations, 0, n)) / 4;
    const double limit = k * 1.4826 * mad;

    bool inside = false;
    Event e{EventKind::Spike, 0, 0, 0, 0, 0};
    double furthest = 0;
    // Blocks whose samples, with four on either side, lie within `limit` of
    // each other hold no spike (a median lies among its samples) and are
    // passed over; in the others each sample's neighbourhood i - 4 .. i + 4
    // (inside the span) slides along.
    constexpr std::size_t BLOCK = 64;
    for (std::size_t b = span.first; b <= span.last; b += BLOCK) {
        const std::size_t end = std::min(span.last, b + BLOCK - 1);
        const std::size_t from = b - std::min<std::size_t>(5, b - span.first);
        const std::size_t to = std::min(span.last, end + 4);
        const auto [lo, hi] = std::minmax_element(x.begin() + static_cast<std::ptrdiff_t>(from),
                                                  x.begin() + static_cast<std::ptrdiff_t>(to) + 1);
        if (*hi - *lo <= limit) {
            if (inside) {
                inside = false;
                events.push_back(e);
            }
            continue;
        }
        Neighbourhood around; // before sample i: i - 5 .. i + 3
        for (std::size_t j = from; j <= std::min(span.last, b + 3); ++j)
            around.add(x[j]);
        for (std::size_t i = b; i <= end; ++i) {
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

// Runs of `least` or more samples for which `same(previous, sample)` holds
// from one to the next and `counts(sample)` holds.
template <typename Counts>
void runsOf(Samples x, Span span, EventKind kind, std::size_t least, Counts counts,
            std::vector<Event>& events) {
    std::size_t first = span.first;
    auto close = [&](std::size_t last) {
        if (counts(x[first]) && last - first + 1 >= least)
            events.push_back({kind, first, last, 0, 0, x[first]});
    };
    for (std::size_t i = span.first + 1; i <= span.last; ++i)
        if (x[i] != x[i - 1]) {
            close(i - 1);
            first = i;
        }
    close(span.last);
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
    if (d.above || d.below) {
        double hysteresis = 0;
        if (d.hysteresis) {
            hysteresis = *d.hysteresis;
        } else {
            const auto [lo, hi] =
                std::minmax_element(x.begin() + static_cast<std::ptrdiff_t>(span.first),
                                    x.begin() + static_cast<std::ptrdiff_t>(span.last) + 1);
            hysteresis = (*hi - *lo) / 100.0;
        }
        if (d.above)
            runsBeyond(x, span, *d.above, hysteresis, EventKind::Above, events);
        if (d.below)
            runsBeyond(x, span, *d.below, hysteresis, EventKind::Below, events);
    }
    if (d.spike)
        spikes(x, span, *d.spike, events);
    // Equal samples from one to the next make a run; a run at either rail is
    // clipped, any long enough run is flat.
    if (d.clipped) {
        const Rails rails = railsOf(d.bits);
        runsOf(
            x, span, EventKind::Clipped, 3,
            [rails](int v) { return v >= rails.top || v <= rails.bottom; }, events);
    }
    if (d.flat >= 2)
        runsOf(
            x, span, EventKind::Flat, d.flat, [](int) { return true; }, events);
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
