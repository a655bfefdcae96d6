// The span a user asks for: by time (--from/--to, seconds) or by sample index
// (--first/--last, inclusive); either end may be left open.
#pragma once

#include "analysis/statistics.h"

#include <QString>

#include <optional>

namespace kelvane::analysis {

struct SpanRequest {
    std::optional<double> from, to; // seconds: the samples whose index x period is in [from, to]
    std::optional<long long> first, last; // sample indices, inclusive
    bool byTime() const { return from || to; }
};

// The span `request` picks of `count` samples at `secondsPerSample` (0: not
// usable); nullopt with the reason in `why` where it picks none.
std::optional<Span> spanFor(const SpanRequest& request, std::size_t count, double secondsPerSample,
                            QString& why);

} // namespace kelvane::analysis
