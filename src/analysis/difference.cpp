#include "analysis/difference.h"

#include "analysis/exact.h"

#include <algorithm>
#include <cmath>

namespace kelvane::analysis {

namespace {

using Wide128 = __int128;

// n sum x^2 - (sum x)^2: n^2 times the variance, exact and never below 0.
Wide128 spread(std::int64_t n, std::int64_t sum, std::int64_t squares) {
    return static_cast<Wide128>(n) * squares - static_cast<Wide128>(sum) * sum;
}

} // namespace

std::optional<double> correlationOf(std::int64_t n, std::int64_t sumX, std::int64_t sumY,
                                    std::int64_t sumXX, std::int64_t sumYY, std::int64_t sumXY) {
    const Wide128 vx = spread(n, sumX, sumXX), vy = spread(n, sumY, sumYY);
    if (n <= 0 || vx <= 0 || vy <= 0)
        return std::nullopt;
    // (n sum xy - sum x sum y) / sqrt(vx vy): the integers are exact and the
    // root correctly rounded (where vx vy needs more than 128 bits, each root),
    // so that the result is within a few units in the last place, and a
    // recording against itself gives exactly 1.
    const Wide128 covariance = static_cast<Wide128>(n) * sumXY - static_cast<Wide128>(sumX) * sumY;
    const auto wx = static_cast<Wide>(vx), wy = static_cast<Wide>(vy);
    const double root = (wx >> 64) == 0 && (wy >> 64) == 0
                            ? sqrtOfRatio(wx * wy, 1)
                            : sqrtOfRatio(wx, 1) * sqrtOfRatio(wy, 1);
    const double r = static_cast<double>(covariance) / root;
    return std::clamp(r, -1.0, 1.0);
}

namespace {

// Two recordings of 16-bit samples: every sum exact.
Comparison compareInt16(std::span<const std::int16_t> a, std::span<const std::int16_t> b,
                        std::optional<double> unitsA, std::optional<double> unitsB) {
    Comparison c;
    c.compared = std::min(a.size(), b.size());
    c.sameLength = a.size() == b.size();
    const bool values = unitsA && unitsB;
    long long sumSquares = 0; // exact: every sum below fits 64 bits for 2^32 samples
    double valueSquares = 0, largestValue = -1;
    std::size_t largestValueAt = 0;
    std::int64_t sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (std::size_t i = 0; i < c.compared; ++i) {
        const std::int64_t x = a[i], y = b[i];
        const long long d = x - y;
        if (static_cast<double>(std::llabs(d)) > c.largestCounts) {
            c.largestCounts = static_cast<double>(std::llabs(d));
            c.largestAt = i;
        }
        sumSquares += d * d;
        if (values) {
            const double v = static_cast<double>(x) * *unitsA - static_cast<double>(y) * *unitsB;
            valueSquares += v * v;
            if (std::abs(v) > largestValue) {
                largestValue = std::abs(v);
                largestValueAt = i;
            }
        }
        sa += x;
        sb += y;
        saa += x * x;
        sbb += y * y;
        sab += x * y;
    }
    if (c.compared == 0)
        return c;
    const auto n = static_cast<double>(c.compared);
    c.rmsCounts = std::sqrt(static_cast<double>(sumSquares) / n);
    if (values) {
        c.largestValue = largestValue;
        c.largestValueAt = largestValueAt;
        c.rmsValue = std::sqrt(valueSquares / n);
    }
    c.correlation = correlationOf(static_cast<std::int64_t>(c.compared), sa, sb, saa, sbb, sab);
    return c;
}

// Any other samples: in doubles, the correlation from sums taken about the
// means (two passes), so that a large level does not cancel it away.
Comparison compareReals(const Samples& a, const Samples& b, std::optional<double> unitsA,
                        std::optional<double> unitsB) {
    Comparison c;
    c.compared = std::min(a.size(), b.size());
    c.sameLength = a.size() == b.size();
    const bool values = unitsA && unitsB;
    double sumSquares = 0, valueSquares = 0, largestValue = -1, meanA = 0, meanB = 0;
    std::size_t largestValueAt = 0;
    for (std::size_t i = 0; i < c.compared; ++i) {
        const double x = a[i], y = b[i], d = std::abs(x - y);
        if (d > c.largestCounts) {
            c.largestCounts = d;
            c.largestAt = i;
        }
        sumSquares += d * d;
        if (values) {
            const double v = x * *unitsA - y * *unitsB;
            valueSquares += v * v;
            if (std::abs(v) > largestValue) {
                largestValue = std::abs(v);
                largestValueAt = i;
            }
        }
        meanA += x;
        meanB += y;
    }
    if (c.compared == 0)
        return c;
    const auto n = static_cast<double>(c.compared);
    c.rmsCounts = std::sqrt(sumSquares / n);
    if (values) {
        c.largestValue = largestValue;
        c.largestValueAt = largestValueAt;
        c.rmsValue = std::sqrt(valueSquares / n);
    }
    meanA /= n;
    meanB /= n;
    double saa = 0, sbb = 0, sab = 0;
    for (std::size_t i = 0; i < c.compared; ++i) {
        const double x = a[i] - meanA, y = b[i] - meanB;
        saa += x * x;
        sbb += y * y;
        sab += x * y;
    }
    if (saa > 0 && sbb > 0)
        c.correlation = std::clamp(sab / std::sqrt(saa * sbb), -1.0, 1.0);
    return c;
}

} // namespace

Comparison compare(const Samples& a, const Samples& b, std::optional<double> unitsA,
                   std::optional<double> unitsB) {
    if (a.isInt16() && b.isInt16())
        return compareInt16(a.int16(), b.int16(), unitsA, unitsB);
    return compareReals(a, b, unitsA, unitsB);
}

std::vector<std::string> differences(const Comparison& c, const Meaning& a, const Meaning& b) {
    std::vector<std::string> names;
    if (!c.sameLength)
        names.emplace_back("samples");
    if (c.largestCounts != 0)
        names.emplace_back("counts");
    if (a.secondsPerSample != b.secondsPerSample)
        names.emplace_back("sample_period");
    if (a.units != b.units)
        names.emplace_back("units");
    if (a.unitsPerCount != b.unitsPerCount)
        names.emplace_back("units_per_count");
    return names;
}

} // namespace kelvane::analysis
