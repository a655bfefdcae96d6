#include "analysis/timing.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace kelvane::analysis {

namespace {

template <typename T> double crossingOf(std::span<const T> x, std::size_t i, double level) {
    const double a = x[i], b = x[i + 1];
    return static_cast<double>(i) + (level - a) / (b - a);
}

// The level as the samples compare with it: for integer samples, the whole
// number with the same comparisons (x < level is x < ceil(level) upward, x >
// level is x > floor(level) downward), so that the searches below compare
// integers.
template <typename T> auto levelFor(double level, bool rising) {
    if constexpr (std::is_integral_v<T>)
        return static_cast<long long>(rising ? std::ceil(level) : std::floor(level));
    else
        return level;
}

// Whether the segment (samples j, j + 1) passes through `level` upward
// (x[j] < level <= x[j + 1]) or, with RISING false, downward.
template <bool RISING, typename T, typename L>
[[gnu::always_inline]] inline bool passes(const T* x, std::size_t j, L level) {
    if constexpr (RISING)
        return x[j] < level && x[j + 1] >= level;
    else
        return x[j] > level && x[j + 1] <= level;
}

template <bool RISING, typename T>
std::optional<double> lastThroughTo(std::span<const T> x, std::size_t from, std::size_t at,
                                    double level) {
    const auto compared = levelFor<T>(level, RISING);
    const T* data = x.data();
    for (std::size_t j = at + 1; j-- > from;)
        if (passes<RISING>(data, j, compared))
            return crossingOf(x, j, level);
    return std::nullopt;
}

template <bool RISING, typename T>
std::optional<double> firstThroughTo(std::span<const T> x, std::size_t at, std::size_t to,
                                     double level) {
    const auto compared = levelFor<T>(level, RISING);
    const T* data = x.data();
    for (std::size_t k = at; k <= to; ++k)
        if (passes<RISING>(data, k, compared))
            return crossingOf(x, k, level);
    return std::nullopt;
}

// The last crossing of `level` in the segments [from, at], searched back from `at`.
template <typename T>
std::optional<double> lastThrough(std::span<const T> x, std::size_t from, std::size_t at,
                                  double level, bool rising) {
    return rising ? lastThroughTo<true>(x, from, at, level)
                  : lastThroughTo<false>(x, from, at, level);
}

// The first crossing of `level` in the segments [at, to].
template <typename T>
std::optional<double> firstThrough(std::span<const T> x, std::size_t at, std::size_t to,
                                   double level, bool rising) {
    return rising ? firstThroughTo<true>(x, at, to, level)
                  : firstThroughTo<false>(x, at, to, level);
}

// The segment (samples at, at + 1) that an edge at `edge` lies in.
std::size_t segmentOf(double edge, Span span) {
    return std::min(static_cast<std::size_t>(edge), span.last - 1);
}

std::optional<double> mean(double sum, int count) {
    return count > 0 ? std::optional(sum / count) : std::nullopt;
}

template <typename T> Edges edgesIn(std::span<const T> x, Span span, double lo, double hi) {
    Edges edges;
    if (hi == lo)
        return edges;
    edges.middle = (lo + hi) / 2.0;
    edges.hysteresis = (hi - lo) / 10.0;
    // The state is Low from a sample at or below middle - hysteresis, High from
    // one at or above middle + hysteresis. Each change of state but the first
    // is an edge, placed where the signal last passed the middle before it:
    // after the last sample on the far side of the middle. The levels as
    // whole counts where samples are 16-bit integers (the comparisons are the
    // same), and only the level that ends the present state is looked for.
    using Level = std::conditional_t<std::is_integral_v<T>, int, double>;
    Level lowAt, highAt, twiceMiddle;
    if constexpr (std::is_integral_v<T>) {
        lowAt = static_cast<int>(std::floor(edges.middle - edges.hysteresis));
        highAt = static_cast<int>(std::ceil(edges.middle + edges.hysteresis));
        twiceMiddle = static_cast<int>(lo + hi);
    } else {
        lowAt = edges.middle - edges.hysteresis;
        highAt = edges.middle + edges.hysteresis;
        twiceMiddle = 2 * edges.middle;
    }
    const T* const data = x.data();
    const std::size_t end = span.last + 1;
    std::size_t i = span.first;
    while (i < end && data[i] > lowAt && data[i] < highAt)
        ++i;
    if (i == end)
        return edges;
    bool high = data[i] >= highAt;
    for (++i;; ++i) {
        if (high) {
            while (i < end && !(data[i] <= lowAt))
                ++i;
        } else {
            while (i < end && !(data[i] >= highAt))
                ++i;
        }
        if (i == end)
            return edges;
        // The last sample beyond the middle on the side left: the one that set
        // the state is, so the search stops there at the latest.
        std::size_t j = i - 1;
        if (high) {
            while (2 * data[j] <= twiceMiddle)
                --j;
            edges.falling.push_back(crossingOf(x, j, edges.middle));
        } else {
            while (2 * data[j] >= twiceMiddle)
                --j;
            edges.rising.push_back(crossingOf(x, j, edges.middle));
        }
        high = !high;
    }
}

template <typename T> Timing timingIn(std::span<const T> x, Span span, double lo, double hi) {
    Timing t;
    t.edges = edgesIn(x, span, lo, hi);
    const std::vector<double>& rising = t.edges.rising;
    const std::vector<double>& falling = t.edges.falling;
    if (rising.size() >= 2)
        t.period = (rising.back() - rising.front()) / static_cast<double>(rising.size() - 1);

    // Duty: the high part of each whole cycle that has a falling edge inside.
    double high = 0, whole = 0;
    std::size_t f = 0;
    for (std::size_t i = 0; i + 1 < rising.size(); ++i) {
        while (f < falling.size() && falling[f] <= rising[i])
            ++f;
        if (f < falling.size() && falling[f] < rising[i + 1]) {
            high += falling[f] - rising[i];
            whole += rising[i + 1] - rising[i];
        }
    }
    if (whole > 0)
        t.duty = high / whole;

    // Rise and fall: 10 % to 90 % of lo..hi around each edge.
    if (hi != lo) {
        const double low10 = lo + 0.1 * (hi - lo), high90 = lo + 0.9 * (hi - lo);
        // The mean time over `edges` from the crossing of `start` before each to
        // the crossing of `end` after it, both searched only between the edge's
        // neighbouring opposite edges (the span's ends for the first and last):
        // each stretch between two edges is searched at most twice, and a
        // crossing that belongs to another edge is never taken. An edge
        // without both crossings there is not used.
        auto meanTime = [&](const std::vector<double>& edges, const std::vector<double>& opposite,
                            double start, double end, bool rising) {
            double sum = 0;
            int used = 0;
            std::size_t o = 0; // the first opposite edge after the edge
            for (const double edge : edges) {
                while (o < opposite.size() && opposite[o] < edge)
                    ++o;
                const std::size_t at = segmentOf(edge, span);
                const std::size_t from = o > 0 ? segmentOf(opposite[o - 1], span) : span.first;
                const std::size_t to =
                    o < opposite.size() ? segmentOf(opposite[o], span) : span.last - 1;
                const auto first = lastThrough(x, from, at, start, rising);
                const auto last = first ? firstThrough(x, at, to, end, rising) : std::nullopt;
                if (first && last) {
                    sum += *last - *first;
                    ++used;
                }
            }
            return mean(sum, used);
        };
        t.riseTime = meanTime(rising, falling, low10, high90, true);
        t.fallTime = meanTime(falling, rising, high90, low10, false);
    }
    return t;
}

} // namespace

double crossing(const Samples& x, std::size_t i, double level) {
    return x.visit([&](auto s) { return crossingOf(s, i, level); });
}

Edges edgesOf(const Samples& x, Span span, double lo, double hi) {
    return x.visit([&](auto s) { return edgesIn(s, span, lo, hi); });
}

Timing timingOf(const Samples& x, Span span, double lo, double hi) {
    return x.visit([&](auto s) { return timingIn(s, span, lo, hi); });
}

} // namespace kelvane::analysis
