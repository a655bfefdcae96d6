#include "reading/samples.h"

namespace kelvane {

Samples Samples::own(std::vector<std::int16_t> samples) {
    auto held = std::make_shared<const std::vector<std::int16_t>>(std::move(samples));
    return Samples(std::span<const std::int16_t>(*held), held);
}

Samples Samples::own(std::vector<double> samples, bool integral) {
    auto held = std::make_shared<const std::vector<double>>(std::move(samples));
    return Samples(std::span<const double>(*held), integral, held);
}

} // namespace kelvane
