/*
 * Resolves a requested span to inclusive sample indices. Both ends start at the whole recording
 * and are narrowed by time or by index, and one final check rejects whatever ended up empty. Times
 * are compared as index times period, so a quotient only serves as a first guess.
 */
#include "analysis/span_request.h"

#include <algorithm>
#include <cmath>

namespace kelvane::analysis {

std::optional<Span> spanFor(const SpanRequest& request, std::size_t count, double secondsPerSample,
                            QString& why) {
    const QString none = QStringLiteral("the span holds no samples");
    // Must come first: with no samples the last index would be -1.
    if (count == 0) {
        why = none;
        return std::nullopt;
    }
    const auto lastIndex = static_cast<long long>(count) - 1;
    long long first = 0, last = lastIndex;
    // One time bound is enough to choose this branch, and any indices in the request are then
    // ignored.
    if (request.byTime()) {
        const double period = secondsPerSample;
        if (!(period > 0) || !std::isfinite(period)) {
            why = QStringLiteral("no usable sample period to place --from and --to");
            return std::nullopt;
        }
        // The times are index x period, as the export writes them.
        auto time = [period](long long i) { return static_cast<double>(i) * period; };
        if (request.from) {
            const double from = *request.from;
            if (std::isnan(from) || from > time(lastIndex)) {
                why = none;
                return std::nullopt;
            }
            // The division can round to either side of a whole index, so the two loops settle on
            // the first sample at or after `from`. At 0.5 s a sample, 0.6 gives index 2, at 1.0 s.
            first = std::clamp<long long>(static_cast<long long>(std::ceil(from / period)), 0,
                                          lastIndex);
            while (first > 0 && time(first - 1) >= from)
                --first;
            while (first < lastIndex && time(first) < from)
                ++first;
        }
        if (request.to) {
            const double to = *request.to;
            if (std::isnan(to) || to < 0) {
                why = none;
                return std::nullopt;
            }
            // Limited to the last index before the cast, because a huge or infinite `to` would not
            // fit an integer.
            last = std::clamp<long long>(static_cast<long long>(std::floor(std::min(
                                             to / period, static_cast<double>(lastIndex)))),
                                         0, lastIndex);
            while (last < lastIndex && time(last + 1) <= to)
                ++last;
            while (last > 0 && time(last) > to)
                --last;
            if (time(last) > to) {
                why = none;
                return std::nullopt;
            }
        }
    } else {
        // A first index past the end is deliberately not pulled back: 12 of 10 samples must fail
        // below, not pick the last one. A negative first becomes 0, and a last of 50 becomes 9.
        if (request.first)
            first = std::max(*request.first, 0LL);
        if (request.last)
            last = std::min(*request.last, lastIndex);
    }
    // Also catches times that fall between two samples: at 0.5 s a sample, 1.1 to 1.4 gives first
    // 3 and last 2.
    if (first > last || first > lastIndex || last < 0) {
        why = none;
        return std::nullopt;
    }
    return Span{static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

} // namespace kelvane::analysis
