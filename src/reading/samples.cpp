#include "reading/samples.h"

#include <cmath>

namespace kelvane {

Samples Samples::own(std::vector<std::int16_t> samples) {
    auto held = std::make_shared<const std::vector<std::int16_t>>(std::move(samples));
    return Samples(std::span<const std::int16_t>(*held), held);
}

Samples Samples::own(std::vector<double> samples, bool integral) {
    auto held = std::make_shared<const std::vector<double>>(std::move(samples));
    return Samples(std::span<const double>(*held), integral, held);
}

double sixteenBitScale(const Samples& samples, int bits) {
    if (samples.isInt16())
        return 1;
    if (!samples.integral())
        return 32768;
    return bits > 16 ? std::ldexp(1.0, 16 - bits) : 1;
}

Samples Samples::kept() const {
    if (owner_ || empty())
        return *this;
    if (real_)
        return own(std::vector<double>(reals_.begin(), reals_.end()), integral_);
    return own(std::vector<std::int16_t>(int16_.begin(), int16_.end()));
}

} // namespace kelvane
