#include "analysis/derived.h"

namespace kelvane::analysis {

std::vector<double> valuesOf(const Samples& samples, double scale) {
    std::vector<double> values(samples.size());
    samples.visit([&](auto x) {
        for (std::size_t i = 0; i < x.size(); ++i)
            values[i] = static_cast<double>(x[i]) * scale;
    });
    return values;
}

std::optional<std::vector<double>> filteredValues(const Samples& samples, double unitsPerCount,
                                                  double sampleRate,
                                                  std::span<const FilterStep> steps, QString& why) {
    std::vector<double> values = valuesOf(samples, unitsPerCount != 0 ? unitsPerCount : 1);
    if (const auto problem = runChain(steps, sampleRate, values)) {
        why = QString::fromStdString(*problem);
        return std::nullopt;
    }
    return values;
}

std::optional<Recording> filtered(const Recording& source, std::span<const FilterStep> steps,
                                  QString& why, bool everyChannel) {
    const double period = source.secondsPerSample();
    const double rate = period > 0 ? 1 / period : 0;
    const double unitsPerCount = source.unitsPerCount();
    Recording derived = source;
    auto run = [&](const Samples& samples) -> std::optional<Samples> {
        auto values = filteredValues(samples, unitsPerCount, rate, steps, why);
        if (!values) {
            why = source.name + QStringLiteral(": ") + why;
            return std::nullopt;
        }
        return Samples::own(std::move(*values));
    };
    if (everyChannel && !source.channels.empty()) {
        for (Samples& channel : derived.channels) {
            auto values = run(channel);
            if (!values)
                return std::nullopt;
            channel = std::move(*values);
        }
        derived.samples = derived.channels[static_cast<std::size_t>(source.channel - 1)];
    } else {
        auto values = run(source.samples);
        if (!values)
            return std::nullopt;
        derived.samples = std::move(*values);
        derived.channels.clear();
    }
    const QString description = QString::fromStdString(describe(steps));
    derived.derivation =
        source.derived() ? source.derivation + QStringLiteral("; ") + description : description;
    derived.sourceUnitsPerCount = source.derived() ? source.sourceUnitsPerCount : unitsPerCount;
    return derived;
}

} // namespace kelvane::analysis
