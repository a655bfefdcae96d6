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

Number timeNumber(std::optional<double> samples, double secondsPerSample) {
    if (!samples)
        return {};
    if (secondsPerSample > 0)
        return {*samples * secondsPerSample, QStringLiteral("s")};
    return {*samples, QStringLiteral("samples")};
}

std::vector<TextRow> measurementRows(const Measurement& m, double secondsPerSample,
                                     double unitsPerCount, const QString& units) {
    const bool seconds = secondsPerSample > 0;
    auto value = [&](std::optional<double> counts) {
        return unitsPerCount != 0 && counts ? siText(*counts * unitsPerCount, units) : QString();
    };
    auto time = [&](std::optional<double> samples) { return timeText(samples, secondsPerSample); };
    const QString counts = QStringLiteral("counts");
    auto inUnits = [&](std::optional<double> c) {
        return unitsPerCount != 0 && c ? Number{*c * unitsPerCount, units} : Number{};
    };
    std::vector<TextRow> rows;
    rows.push_back({QStringLiteral("Statistics"), {}, {}, true});
    const auto samples = static_cast<double>(m.counts.samples);
    rows.push_back({QStringLiteral("Samples"),
                    QString::number(m.counts.samples),
                    {},
                    false,
                    {samples, QStringLiteral("samples")}});
    rows.push_back({QStringLiteral("Duration"),
                    time(samples),
                    {},
                    false,
                    timeNumber(samples, secondsPerSample)});
    rows.push_back({QStringLiteral("Min"),
                    plainText(m.counts.min),
                    value(m.counts.min),
                    false,
                    {m.counts.min, counts},
                    inUnits(m.counts.min)});
    rows.push_back({QStringLiteral("Max"),
                    plainText(m.counts.max),
                    value(m.counts.max),
                    false,
                    {m.counts.max, counts},
                    inUnits(m.counts.max)});
    rows.push_back({QStringLiteral("Peak to peak"),
                    plainText(m.counts.peakToPeak),
                    value(m.counts.peakToPeak),
                    false,
                    {m.counts.peakToPeak, counts},
                    inUnits(m.counts.peakToPeak)});
    rows.push_back({QStringLiteral("Mean"),
                    plainText(m.counts.mean),
                    value(m.counts.mean),
                    false,
                    {m.counts.mean, counts},
                    inUnits(m.counts.mean)});
    rows.push_back({QStringLiteral("RMS"),
                    plainText(m.counts.rms),
                    value(m.counts.rms),
                    false,
                    {m.counts.rms, counts},
                    inUnits(m.counts.rms)});
    rows.push_back({QStringLiteral("AC RMS"),
                    plainText(m.counts.acRms),
                    value(m.counts.acRms),
                    false,
                    {m.counts.acRms, counts},
                    inUnits(m.counts.acRms)});
    rows.push_back({QStringLiteral("Timing"), {}, {}, true});
    rows.push_back({QStringLiteral("Frequency"),
                    seconds ? siText(m.frequency, QStringLiteral("Hz"))
                    : m.timing.period
                        ? plainText(1 / *m.timing.period) + QStringLiteral(" / sample")
                        : NO_VALUE,
                    {},
                    false,
                    seconds           ? Number{m.frequency, QStringLiteral("Hz")}
                    : m.timing.period ? Number{1 / *m.timing.period, QStringLiteral("1/sample")}
                                      : Number{}});
    rows.push_back({QStringLiteral("Period"),
                    time(m.timing.period),
                    {},
                    false,
                    timeNumber(m.timing.period, secondsPerSample)});
    rows.push_back(
        {QStringLiteral("Duty cycle"),
         m.duty ? QString::number(*m.duty * 100, 'f', 2) + QStringLiteral(" %") : NO_VALUE,
         {},
         false,
         {m.duty ? std::optional(*m.duty * 100) : std::nullopt, QStringLiteral("%")}});
    rows.push_back({QStringLiteral("Rise time"),
                    time(m.timing.riseTime),
                    {},
                    false,
                    timeNumber(m.timing.riseTime, secondsPerSample)});
    rows.push_back({QStringLiteral("Fall time"),
                    time(m.timing.fallTime),
                    {},
                    false,
                    timeNumber(m.timing.fallTime, secondsPerSample)});
    return rows;
}

} // namespace kelvane::analysis
