/*
 * Builds a measurement in two stages: the statistics with their values in units and the duration,
 * then the timing found in the samples. The stages share one half-filled result, and the second
 * reads the span, the extremes and the time unit that the first left in it, so their order is
 * fixed. The entry points differ in where the statistics come from and in whether timing is added.
 */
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

// The measurement of `span` from its statistics `counts`, without timing.
Measurement fromStatistics(const Statistics& counts, Span span, double secondsPerSample,
                           double unitsPerCount) {
    Measurement m;
    m.span = span;
    m.counts = counts;
    // A factor of 0 leaves all six values empty rather than zero.
    if (const double u = unitsPerCount; u != 0) {
        // Both ends are converted together because a negative factor makes the lowest count the
        // highest value.
        std::tie(m.minValue, m.maxValue) = valueRange(m.counts.min, m.counts.max, u);
        m.peakToPeakValue = magnitudeValue(m.counts.peakToPeak, u);
        m.meanValue = levelValue(m.counts.mean, u);
        m.rmsValue = magnitudeValue(m.counts.rms, u);
        m.acRmsValue = magnitudeValue(m.counts.acRms, u);
    }
    // A NaN period fails this test too, and times then stay in samples.
    m.inSeconds = secondsPerSample > 0;
    const double unit = m.inSeconds ? secondsPerSample : 1.0;
    // Counts whole sample periods, not the distance from first to last: 1000 samples at 0.001 s
    // last 1 s, not 0.999 s.
    m.duration = static_cast<double>(span.size()) * unit;
    return m;
}

// Adds the timing of `span` of `samples` to `m`.
void addTiming(Measurement& m, const Samples& samples, double secondsPerSample) {
    m.timing = timingOf(samples, m.span, m.counts.min, m.counts.max);
    const double unit = m.inSeconds ? secondsPerSample : 1.0;
    // A period of 20 samples at 0.0005 s becomes 0.01 s, hence 100 Hz. A missing or zero period
    // leaves the frequency empty.
    m.period = scaled(m.timing.period, unit);
    if (m.period && *m.period > 0)
        m.frequency = 1 / *m.period;
    m.riseTime = scaled(m.timing.riseTime, unit);
    m.fallTime = scaled(m.timing.fallTime, unit);
    // A ratio, so it takes no time unit.
    m.duty = m.timing.duty;
}

} // namespace

Measurement measureStatistics(const Measured& recording, Span span) {
    return fromStatistics(recording.prepared.statistics(span), span, recording.secondsPerSample,
                          recording.unitsPerCount);
}

Measurement measure(const Measured& recording, Span span) {
    Measurement m = measureStatistics(recording, span);
    addTiming(m, recording.prepared.samples(), recording.secondsPerSample);
    return m;
}

Measurement measureOnce(const Samples& samples, Span span, double secondsPerSample,
                        double unitsPerCount) {
    Measurement m =
        fromStatistics(statisticsOf(samples, span), span, secondsPerSample, unitsPerCount);
    addTiming(m, samples, secondsPerSample);
    return m;
}

} // namespace kelvane::analysis
