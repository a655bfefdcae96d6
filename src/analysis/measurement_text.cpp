/*
 * Lays a measurement out as a fixed sequence of rows, a statistics block and then a timing block,
 * each opened by a heading. Every figure is given twice, as rounded text to show and as an
 * unrounded number to copy, and the two must take the same choice of unit. Times are converted
 * here from samples, while values in units and the frequency in hertz are taken ready-made from
 * the measurement.
 */
#include "analysis/measurement_text.h"

#include "analysis/si_text.h"

namespace kelvane::analysis {

QString timeText(std::optional<double> samples, double secondsPerSample) {
    if (!samples)
        return NO_VALUE;
    // The sample period doubles as the resolution: 12345 samples at 1e-6 s read "12.345 ms", where
    // four digits alone would stop at two decimals. In samples, ten digits keep long counts whole
    // and fractions visible.
    return secondsPerSample > 0
               ? siText(*samples * secondsPerSample, QStringLiteral("s"), secondsPerSample)
               : plainText(*samples, 10) + QStringLiteral(" samples");
}

// Branches on the same test as timeText, so that the number copied carries the unit shown.
Number timeNumber(std::optional<double> samples, double secondsPerSample) {
    if (!samples)
        return {};
    if (secondsPerSample > 0)
        return {*samples * secondsPerSample, QStringLiteral("s")};
    return {*samples, QStringLiteral("samples")};
}

// The period and the factor must be those `m` was measured with, because figures computed here
// stand beside figures stored in `m`.
std::vector<TextRow> measurementRows(const Measurement& m, double secondsPerSample,
                                     double unitsPerCount, const QString& units, bool integers) {
    const bool seconds = secondsPerSample > 0;
    // The measurement's own values: a negative units per count swaps min and
    // max and leaves magnitudes positive.
    auto value = [&](std::optional<double> inUnits) {
        // Without a factor or a value the column stays blank; it does not get the dash that marks
        // an undefined figure.
        return unitsPerCount != 0 && inUnits ? siText(*inUnits, units) : QString();
    };
    auto time = [&](std::optional<double> samples) { return timeText(samples, secondsPerSample); };
    const QString counts = integers ? QStringLiteral("counts") : QString();
    // Same condition as `value`, so a blank cell has no number behind it.
    auto inUnits = [&](std::optional<double> v) {
        return unitsPerCount != 0 && v ? Number{*v, units} : Number{};
    };
    std::vector<TextRow> rows;
    rows.push_back({QStringLiteral("Statistics"), {}, {}, true});
    const auto samples = static_cast<double>(m.counts.samples);
    rows.push_back({QStringLiteral("Samples"),
                    QString::number(m.counts.samples),
                    {},
                    false,
                    {samples, QStringLiteral("samples")}});
    // Starts from the sample count, not from the stored duration, which may already be in seconds:
    // 2000 samples at 1e-5 s show "20.00 ms" and copy as 0.02 s.
    rows.push_back({QStringLiteral("Duration"),
                    time(samples),
                    {},
                    false,
                    timeNumber(samples, secondsPerSample)});
    rows.push_back({QStringLiteral("Min"),
                    plainText(m.counts.min),
                    value(m.minValue),
                    false,
                    {m.counts.min, counts},
                    inUnits(m.minValue)});
    rows.push_back({QStringLiteral("Max"),
                    plainText(m.counts.max),
                    value(m.maxValue),
                    false,
                    {m.counts.max, counts},
                    inUnits(m.maxValue)});
    rows.push_back({QStringLiteral("Peak to peak"),
                    plainText(m.counts.peakToPeak),
                    value(m.peakToPeakValue),
                    false,
                    {m.counts.peakToPeak, counts},
                    inUnits(m.peakToPeakValue)});
    // The text is cut to seven significant digits and the number is not: a mean of 12.3456789
    // shows as 12.34568 but is copied in full.
    rows.push_back({QStringLiteral("Mean"),
                    plainText(m.counts.mean),
                    value(m.meanValue),
                    false,
                    {m.counts.mean, counts},
                    inUnits(m.meanValue)});
    rows.push_back({QStringLiteral("RMS"),
                    plainText(m.counts.rms),
                    value(m.rmsValue),
                    false,
                    {m.counts.rms, counts},
                    inUnits(m.rmsValue)});
    rows.push_back({QStringLiteral("AC RMS"),
                    plainText(m.counts.acRms),
                    value(m.acRmsValue),
                    false,
                    {m.counts.acRms, counts},
                    inUnits(m.acRmsValue)});
    rows.push_back({QStringLiteral("Timing"), {}, {}, true});
    // Without a usable period the frequency is the inverse of the period in samples: 20 samples
    // give "0.05 / sample". In hertz, an undefined frequency still carries its unit, only without
    // a number.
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
    // Kept as a fraction and shown as a percentage, 0.25 as "25.00 %". When undefined, the unit
    // stays and the number is empty, so test the number and not the unit.
    rows.push_back(
        {QStringLiteral("Duty cycle"),
         m.duty ? QString::number(*m.duty * 100, 'f', 2) + QStringLiteral(" %") : NO_VALUE,
         {},
         false,
         {m.duty ? std::optional(*m.duty * 100) : std::nullopt, QStringLiteral("%")}});
    // Takes the time in samples from `m.timing`; `m.riseTime` may already be in seconds and would
    // be scaled a second time.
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
