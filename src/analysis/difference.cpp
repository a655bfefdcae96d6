#include "analysis/difference.h"

#include <algorithm>
#include <cmath>

namespace kelvane::analysis {

Comparison compare(std::span<const std::int16_t> a, std::span<const std::int16_t> b,
                   std::optional<double> unitsA, std::optional<double> unitsB) {
    Comparison c;
    c.compared = std::min(a.size(), b.size());
    c.sameLength = a.size() == b.size();
    const bool values = unitsA && unitsB;
    long long sumSquares = 0; // exact: at most 145001 x 65535^2
    double valueSquares = 0, largestValue = -1;
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (std::size_t i = 0; i < c.compared; ++i) {
        const long long d = static_cast<long long>(a[i]) - b[i];
        if (std::llabs(d) > c.largestCounts) {
            c.largestCounts = std::llabs(d);
            c.largestAt = i;
        }
        sumSquares += d * d;
        if (values) {
            const double v = a[i] * *unitsA - b[i] * *unitsB;
            valueSquares += v * v;
            largestValue = std::max(largestValue, std::abs(v));
        }
        const double x = a[i], y = b[i];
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
        c.rmsValue = std::sqrt(valueSquares / n);
    }
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    if (va > 0 && vb > 0)
        c.correlation = std::clamp((sab - sa * sb / n) / std::sqrt(va * vb), -1.0, 1.0);
    return c;
}

} // namespace kelvane::analysis
