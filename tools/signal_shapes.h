// Signals with known answers, as ADC counts: for make-owf, the tests and the
// benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace kelvane::tools {

struct Shape {
    std::string kind = "sweep"; // sweep, ramp, zero, sine, square, trapezoid
    double amplitude = 1000;    // peak counts
    double frequency = 100;     // Hz: sine, square, trapezoid
    double duty = 0.5;          // the high part of a cycle, between the middle crossings
    double rise = 0;            // seconds from 10 % to 90 % of a trapezoid's edge
    double noise = 0;           // counts: uniform in [-noise, noise], seeded
    std::uint32_t seed = 1;
};

inline std::vector<std::int16_t> makeSignal(const Shape& shape, int count, double rate) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(std::max(count, 0)));
    std::mt19937 random(shape.seed);
    std::uniform_real_distribution<double> noise(-shape.noise, shape.noise);
    const double seconds = count / rate;
    const double a = shape.amplitude, f = shape.frequency;
    // A trapezoid's edge takes rise / 0.8 from bottom to top, centred on its middle crossing.
    const double ramp = std::min(shape.rise / 0.8 * f, std::min(shape.duty, 1 - shape.duty));
    for (int i = 0; i < count; ++i) {
        const double t = i / rate;
        double v = 0;
        if (shape.kind == "sweep") {
            // Logarithmic sweep from 100 Hz to a quarter of the sample rate.
            const double f0 = 100, f1 = rate / 4, k = std::log(f1 / f0) / seconds;
            v = a * std::sin(2 * std::numbers::pi * f0 * (std::exp(k * t) - 1) / k);
        } else if (shape.kind == "ramp") {
            v = (i % 2001) - 1000;
        } else if (shape.kind == "sine") {
            v = a * std::sin(2 * std::numbers::pi * f * t);
        } else if (shape.kind == "square" || shape.kind == "trapezoid") {
            const double phase = f * t - std::floor(f * t); // 0..1; rising at 0, falling at duty
            if (ramp <= 0) {
                v = phase < shape.duty ? a : -a;
            } else {
                auto edge = [&](double from) { return std::clamp(from / ramp, -0.5, 0.5) * 2 * a; };
                // Distance from the nearest rising and falling crossing, as a level.
                const double sinceRise = phase > 0.5 + shape.duty / 2 ? phase - 1 : phase;
                v = phase < shape.duty / 2 || phase > 0.5 + shape.duty / 2
                        ? edge(sinceRise)
                        : -edge(phase - shape.duty);
            }
        }
        if (shape.noise > 0)
            v += noise(random);
        samples[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::clamp<long>(std::lround(v), -32768, 32767));
    }
    return samples;
}

} // namespace kelvane::tools
