#include "analysis/measurement.h"

#include "analysis/values.h"

#include <tuple>

namespace kelvane::analysis {

namespace {

std::optional<double> scaled(std::optional<double> value, double factor) {
    if (!value)
        return std::nullopt;
    return *value * factor;
}

} // namespace

Measurement measureStatistics(const Measured& recording, Span span) {
    Measurement m;
    m.span = span;
    m.counts = recording.prepared.statistics(span);
    if (const double u = recording.unitsPerCount; u != 0) {
        std::tie(m.minValue, m.maxValue) = valueRange(m.counts.min, m.counts.max, u);
        m.peakToPeakValue = magnitudeValue(m.counts.peakToPeak, u);
        m.meanValue = levelValue(m.counts.mean, u);
        m.rmsValue = magnitudeValue(m.counts.rms, u);
        m.acRmsValue = magnitudeValue(m.counts.acRms, u);
    }
    m.inSeconds = recording.secondsPerSample > 0;
    const double unit = m.inSeconds ? recording.secondsPerSample : 1.0;
    m.duration = static_cast<double>(span.size()) * unit;
    return m;
}

Measurement measure(const Measured& recording, Span span) {
    Measurement m = measureStatistics(recording, span);
    m.timing = timingOf(recording.prepared.samples(), span, m.counts.min, m.counts.max);
    const double unit = m.inSeconds ? recording.secondsPerSample : 1.0;
    m.period = scaled(m.timing.period, unit);
    if (m.period && *m.period > 0)
        m.frequency = 1 / *m.period;
    m.riseTime = scaled(m.timing.riseTime, unit);
    m.fallTime = scaled(m.timing.fallTime, unit);
    m.duty = m.timing.duty;
    return m;
}

} // namespace kelvane::analysis
