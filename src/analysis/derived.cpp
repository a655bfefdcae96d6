/*
 * Builds new recordings by computing on the samples of existing ones. Samples are first scaled to
 * doubles, then either run through filter steps (filteredValues, which filtered calls per channel)
 * or handed to an expression. Both ways of making a recording start from a copy of an existing one
 * and then replace its samples, channel source, derivation text and source scale, so whatever is
 * not replaced is inherited. Failures return nullopt with the reason in `why`.
 */
#include "analysis/derived.h"

#include "analysis/expression.h"

#include <algorithm>
#include <cmath>

namespace kelvane::analysis {

namespace {

// Channels made in memory (each filtered), as a file's source gives them.
class HeldChannels final : public ChannelSource {
public:
    // Channels are numbered from 1, so channel 1 is channels_[0]. frames() takes the first
    // channel's length as that of all of them.
    explicit HeldChannels(std::vector<Samples> channels) : channels_(std::move(channels)) {}
    int channelCount() const override { return static_cast<int>(channels_.size()); }
    std::size_t frames() const override { return channels_.empty() ? 0 : channels_[0].size(); }
    Samples samples(int channel, std::size_t first, std::size_t count) const override {
        return channels_[static_cast<std::size_t>(channel - 1)].subspan(first, count);
    }

private:
    std::vector<Samples> channels_;
};

} // namespace

std::vector<double> valuesOf(const Samples& samples, double scale) {
    std::vector<double> values(samples.size());
    // visit hands over the samples in their stored type, so the loop is compiled for each type and
    // converts to double before scaling: a count of 200 at scale 0.5 becomes 100.
    samples.visit([&](auto x) {
        for (std::size_t i = 0; i < x.size(); ++i)
            values[i] = static_cast<double>(x[i]) * scale;
    });
    return values;
}

std::optional<std::vector<double>> filteredValues(const Samples& samples, double unitsPerCount,
                                                  double sampleRate,
                                                  std::span<const FilterStep> steps, QString& why) {
    // A scale of 0 means no units per count; multiplying by it would flatten every sample to 0, so
    // 1 keeps the stored scale.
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
    // A rate of 0 stands for no usable period and avoids dividing by zero; a period of 0.001 s
    // gives 1000 Hz.
    const double rate = period > 0 ? 1 / period : 0;
    const double unitsPerCount = source.unitsPerCount();
    Recording derived = source;
    // Filters one channel into samples that own their values, and puts the recording's name before
    // the reason on failure.
    auto run = [&](const Samples& samples) -> std::optional<Samples> {
        auto values = filteredValues(samples, unitsPerCount, rate, steps, why);
        if (!values) {
            why = source.name + QStringLiteral(": ") + why;
            return std::nullopt;
        }
        return Samples::own(std::move(*values));
    };
    // Filtering every channel needs a source to read them from; without one, only the samples in
    // use are filtered. One failing channel abandons the whole result.
    if (everyChannel && source.source) {
        std::vector<Samples> held;
        for (int c = 1; c <= source.channelCount(); ++c) {
            auto values = run(source.channelSamples(c, 0, source.frames()));
            if (!values)
                return std::nullopt;
            held.push_back(std::move(*values));
        }
        // The clamp keeps the index into `held` in range. The samples in use must be taken before
        // `held` is moved into the new source, which leaves it empty.
        derived.channel = std::clamp(source.channel, 1, source.channelCount());
        derived.samples = held[static_cast<std::size_t>(derived.channel - 1)];
        derived.source = std::make_shared<HeldChannels>(std::move(held));
    } else {
        auto values = run(source.samples);
        if (!values)
            return std::nullopt;
        derived.samples = std::move(*values);
        // The copied source would still deliver the unfiltered channels, so it is dropped.
        derived.source.reset();
    }
    const QString description = QString::fromStdString(describe(steps));
    derived.derivation =
        source.derived() ? source.derivation + QStringLiteral("; ") + description : description;
    // Filtering a derived recording again carries on the scale recorded the first time, just as
    // its derivation is extended: "a" then "b" reads "a; b".
    derived.sourceUnitsPerCount = source.derived() ? source.sourceUnitsPerCount : unitsPerCount;
    return derived;
}

} // namespace kelvane::analysis

namespace kelvane::analysis {

std::optional<Recording> expressionRecording(Expression& expression,
                                             std::span<const Recording> operands, QString& why) {
    if (operands.empty()) {
        why = QStringLiteral("no recording to compute %1 of")
                  .arg(QString::fromStdString(expression.text()));
        return std::nullopt;
    }
    const Recording& first = operands.front();
    std::vector<Operand> values;
    bool sameUnits = true, allInUnits = true;
    for (std::size_t k = 0; k < operands.size(); ++k) {
        const Recording& operand = operands[k];
        const double period = operand.secondsPerSample(), firstPeriod = first.secondsPerSample();
        // The tolerance is relative, one part in a million: around 0.001 s, periods may differ by
        // about 1e-9 s. Two periods of 0 also pass, since 0 is not greater than 0.
        if (std::fabs(period - firstPeriod) > 1e-6 * std::max(period, firstPeriod)) {
            why = QStringLiteral("%1 (A) and %2 (%3) have different sample periods (%4 s and %5 s)")
                      .arg(first.name, operand.name, QString::fromStdString(operandName(k)))
                      .arg(firstPeriod, 0, 'g', 12)
                      .arg(period, 0, 'g', 12);
            return std::nullopt;
        }
        const double unitsPerCount = operand.unitsPerCount();
        values.push_back({operand.samples, unitsPerCount != 0 ? unitsPerCount : 1});
        sameUnits = sameUnits && operand.units() == first.units();
        allInUnits = allInUnits && unitsPerCount != 0;
    }
    Recording derived = first;
    derived.samples = Samples::own(expression.evaluate(values));
    derived.source.reset();
    derived.derivation = QString::fromStdString(expression.text());
    // One operand without units per count is enough to make this 0, as the result then mixes
    // scales.
    derived.sourceUnitsPerCount =
        allInUnits ? (first.derived() ? first.sourceUnitsPerCount : first.unitsPerCount()) : 0;
    // The header was copied from the first operand, so its unit text must be cleared when the
    // operands disagree, or the result would claim that operand's units.
    if (!sameUnits)
        std::fill(std::begin(derived.owf.UNITS), std::end(derived.owf.UNITS), 0);
    return derived;
}

} // namespace kelvane::analysis
