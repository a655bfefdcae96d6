#include "analysis/measurement_text.h"

#include "analysis/si_text.h"

namespace kelvane::analysis {

QString timeText(std::optional<double> samples, double secondsPerSample) {
    if (!samples)
        return NO_VALUE;
    return secondsPerSample > 0
               ? siText(*samples * secondsPerSample, QStringLiteral("s"), secondsPerSample)
               : plainText(*samples, 10) + QStringLiteral(" samples");
}

std::vector<TextRow> measurementRows(const Measurement& m, double secondsPerSample,
                                     double unitsPerCount, const QString& units) {
    const bool seconds = secondsPerSample > 0;
    // The measurement's own values: a negative units per count swaps min and
    // max and leaves magnitudes positive.
    auto value = [&](std::optional<double> inUnits) {
        return unitsPerCount != 0 && inUnits ? siText(*inUnits, units) : QString();
    };
    auto time = [&](std::optional<double> samples) { return timeText(samples, secondsPerSample); };
    std::vector<TextRow> rows;
    rows.push_back({QStringLiteral("Statistics"), {}, {}, true});
    rows.push_back({QStringLiteral("Samples"), QString::number(m.counts.samples), {}});
    rows.push_back({QStringLiteral("Duration"), time(static_cast<double>(m.counts.samples)), {}});
    rows.push_back({QStringLiteral("Min"), plainText(m.counts.min), value(m.minValue)});
    rows.push_back({QStringLiteral("Max"), plainText(m.counts.max), value(m.maxValue)});
    rows.push_back(
        {QStringLiteral("Peak to peak"), plainText(m.counts.peakToPeak), value(m.peakToPeakValue)});
    rows.push_back({QStringLiteral("Mean"), plainText(m.counts.mean), value(m.meanValue)});
    rows.push_back({QStringLiteral("RMS"), plainText(m.counts.rms), value(m.rmsValue)});
    rows.push_back({QStringLiteral("AC RMS"), plainText(m.counts.acRms), value(m.acRmsValue)});
    rows.push_back({QStringLiteral("Timing"), {}, {}, true});
    rows.push_back({QStringLiteral("Frequency"),
                    seconds ? siText(m.frequency, QStringLiteral("Hz"))
                    : m.timing.period
                        ? plainText(1 / *m.timing.period) + QStringLiteral(" / sample")
                        : NO_VALUE,
                    {}});
    rows.push_back({QStringLiteral("Period"), time(m.timing.period), {}});
    rows.push_back(
        {QStringLiteral("Duty cycle"),
         m.duty ? QString::number(*m.duty * 100, 'f', 2) + QStringLiteral(" %") : NO_VALUE,
         {}});
    rows.push_back({QStringLiteral("Rise time"), time(m.timing.riseTime), {}});
    rows.push_back({QStringLiteral("Fall time"), time(m.timing.fallTime), {}});
    return rows;
}

} // namespace kelvane::analysis
