/*
 * Puts samples of different stored types on a common amplitude scale, and copies those that no
 * owner keeps alive.
 */
#include "reading/samples.h"

#include <algorithm>
#include <cmath>

namespace kelvane {

double sixteenBitScale(const Samples& samples, int bits) {
    if (samples.isInt16())
        return 1;
    if (!samples.integral())
        return 32768;
    // For 24 bits this is 2^-8, so -8388608 becomes -32768.
    return bits > 16 ? std::ldexp(1.0, 16 - bits) : 1;
}

double fullScaleOf(const QString& sampleFormat, int bits) {
    if (sampleFormat.startsWith(QLatin1String("float")))
        return 1;
    // The clamp keeps the exponent from 1 to 63.
    return std::ldexp(1.0, std::clamp(bits, 2, 64) - 1);
}

Samples Samples::kept() const {
    if (owner_ || empty())
        return *this;
    return visit([](auto x) {
        using T = typename decltype(x)::value_type;
        return own(std::vector<T>(x.begin(), x.end()));
    });
}

} // namespace kelvane
