#include "analysis/timing.h"

#include <algorithm>

namespace kelvane::analysis {

namespace {

// Where the line through samples i and i + 1 meets `level`.
double crossing(std::span<const std::int16_t> x, std::size_t i, double level) {
    const double a = x[i], b = x[i + 1];
    return static_cast<double>(i) + (level - a) / (b - a);
}

// Whether the segment (samples j, j + 1) passes through `level` upward
// (x[j] < level <= x[j + 1]) or, with `rising` false, downward.
bool passes(std::span<const std::int16_t> x, std::size_t j, double level, bool rising) {
    return rising ? x[j] < level && x[j + 1] >= level : x[j] > level && x[j + 1] <= level;
}

// The last crossing of `level` in the segments [from, at], searched back from `at`.
std::optional<double> lastThrough(std::span<const std::int16_t> x, std::size_t from, std::size_t at,
                                  double level, bool rising) {
    for (std::size_t j = at + 1; j-- > from;)
        if (passes(x, j, level, rising))
            return crossing(x, j, level);
    return std::nullopt;
}

// The first crossing of `level` in the segments [at, to].
std::optional<double> firstThrough(std::span<const std::int16_t> x, std::size_t at, std::size_t to,
                                   double level, bool rising) {
    for (std::size_t k = at; k <= to; ++k)
        if (passes(x, k, level, rising))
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

} // namespace kelvane::analysis
