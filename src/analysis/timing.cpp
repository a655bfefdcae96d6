#include "analysis/timing.h"

#include <algorithm>

namespace kelvane::analysis {

double crossing(std::span<const std::int16_t> x, std::size_t i, double level) {
    const double a = x[i], b = x[i + 1];
    return static_cast<double>(i) + (level - a) / (b - a);
}

namespace {

// The last upward crossing of `level` in [from, to] at or before the segment
// `at` (samples at, at + 1): the largest j <= at with x[j] < level <= x[j + 1].
std::optional<double> lastRiseThrough(std::span<const std::int16_t> x, Span span, std::size_t at,
                                      double level) {
    for (std::size_t j = at + 1; j-- > span.first;)
        if (x[j] < level && x[j + 1] >= level)
            return crossing(x, j, level);
    return std::nullopt;
}

std::optional<double> firstRiseThrough(std::span<const std::int16_t> x, Span span, std::size_t at,
                                       double level) {
    for (std::size_t k = at; k < span.last; ++k)
        if (x[k] < level && x[k + 1] >= level)
            return crossing(x, k, level);
    return std::nullopt;
}

std::optional<double> lastFallThrough(std::span<const std::int16_t> x, Span span, std::size_t at,
                                      double level) {
    for (std::size_t j = at + 1; j-- > span.first;)
        if (x[j] > level && x[j + 1] <= level)
            return crossing(x, j, level);
    return std::nullopt;
}

std::optional<double> firstFallThrough(std::span<const std::int16_t> x, Span span, std::size_t at,
                                       double level) {
    for (std::size_t k = at; k < span.last; ++k)
        if (x[k] > level && x[k + 1] <= level)
            return crossing(x, k, level);
    return std::nullopt;
}

// The segment (samples at, at + 1) that an edge at `edge` lies in.
std::size_t segmentOf(double edge, Span span) {
    return std::min(static_cast<std::size_t>(edge), span.last - 1);
}

std::optional<double> mean(double sum, int count) {
    return count > 0 ? std::optional(sum / count) : std::nullopt;
}

} // namespace

Edges edgesOf(std::span<const std::int16_t> x, Span span, int lo, int hi) {
    Edges edges;
    if (hi == lo)
        return edges;
    edges.middle = (lo + hi) / 2.0;
    edges.hysteresis = (hi - lo) / 10.0;
    const double lowAt = edges.middle - edges.hysteresis, highAt = edges.middle + edges.hysteresis;
    enum { Unknown, Low, High } state = Unknown;
    std::size_t lastBelow = span.first, lastAbove = span.first; // of the middle
    bool seenBelow = false, seenAbove = false;
    for (std::size_t i = span.first; i <= span.last; ++i) {
        const double v = x[i];
        if (v < edges.middle) {
            lastBelow = i;
            seenBelow = true;
        } else if (v > edges.middle) {
            lastAbove = i;
            seenAbove = true;
        }
        if (v <= lowAt && state != Low) {
            if (state == High && seenAbove)
                edges.falling.push_back(crossing(x, lastAbove, edges.middle));
            state = Low;
        } else if (v >= highAt && state != High) {
            if (state == Low && seenBelow)
                edges.rising.push_back(crossing(x, lastBelow, edges.middle));
            state = High;
        }
    }
    return edges;
}

Timing timingOf(std::span<const std::int16_t> x, Span span, int lo, int hi) {
    Timing t;
    t.edges = edgesOf(x, span, lo, hi);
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
        // the crossing of `end` after it; edges whose crossings leave the span
        // are not used.
        auto meanTime = [&](const std::vector<double>& edges, auto before, auto after, double start,
                            double end) {
            double sum = 0;
            int used = 0;
            for (const double edge : edges) {
                const std::size_t at = segmentOf(edge, span);
                const auto from = before(x, span, at, start);
                const auto to = after(x, span, at, end);
                if (from && to) {
                    sum += *to - *from;
                    ++used;
                }
            }
            return mean(sum, used);
        };
        t.riseTime = meanTime(rising, lastRiseThrough, firstRiseThrough, low10, high90);
        t.fallTime = meanTime(falling, lastFallThrough, firstFallThrough, high90, low10);
    }
    return t;
}

} // namespace kelvane::analysis
