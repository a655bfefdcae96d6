/*
 * Flattens a measurement into a list of field values whose meaning lies in their position alone,
 * and measures the span a request picks of a recording. Figures that are missing, not finite or
 * not expressible in a field's unit become empty fields, so the list keeps its length whatever the
 * recording lacks.
 */
#include "analysis/measurement_record.h"

#include "export/number_text.h"
#include "export/recording_export.h"
#include "platform/file_names.h"

#include <cmath>

namespace kelvane::analysis {

namespace {

FieldValue text(std::string utf8) {
    return {FieldValue::Text, std::move(utf8), 0};
}

// Missing, NaN and infinite values all come out as the default field, whose kind is None. A finite
// one carries both its text and the double.
FieldValue number(std::optional<double> value) {
    if (!value || !std::isfinite(*value))
        return {};
    return {FieldValue::Number, exporting::numberText(value), *value};
}

} // namespace

std::vector<FieldValue> recordOf(const Recording& recording, const Measurement& m) {
    const bool owf = recording.kind == FileKind::Owf;
    const bool seconds = m.inSeconds;
    // The time fields are named in seconds and hertz, so a measurement whose times are in samples
    // leaves them empty instead of giving numbers in the wrong unit.
    auto time = [seconds](std::optional<double> t) { return seconds ? number(t) : FieldValue{}; };
    std::optional<double> unitsPerCount;
    if (owf && std::isfinite(recording.owf.UNITS_PER_COUNT))
        unitsPerCount = recording.owf.UNITS_PER_COUNT;
    const Statistics& c = m.counts;
    // A derived recording's statistics already are values, so they move from the count fields to
    // the value fields: a minimum of 0.25 leaves "min" empty and appears as "min_value". The
    // factor per count is empty as well.
    if (recording.derived()) {
        // Values only: the samples are no longer counts.
        return {
            text(platform::displayText(recording.name)),
            text(owf ? "owf" : "wav"),
            owf ? text(exporting::readableName(fieldText(recording.owf.SER_NUM))) : FieldValue{},
            owf ? text(exporting::readableName(fieldText(recording.owf.UNITS))) : FieldValue{},
            {},
            number(static_cast<double>(c.samples)),
            time(m.duration),
            {},
            {},
            {},
            {},
            {},
            {},
            number(c.min),
            number(c.max),
            number(c.peakToPeak),
            number(c.mean),
            number(c.rms),
            number(c.acRms),
            time(m.frequency),
            time(m.period),
            number(m.duty),
            time(m.riseTime),
            time(m.fallTime),
        };
    }
    // This list and the derived one above must both match RECORD_FIELDS index by index. The
    // compiler checks neither the order nor the length, so a new field has to go into all three at
    // the same place.
    return {
        text(platform::displayText(recording.name)),
        text(owf ? "owf" : "wav"),
        owf ? text(exporting::readableName(fieldText(recording.owf.SER_NUM))) : FieldValue{},
        owf ? text(exporting::readableName(fieldText(recording.owf.UNITS))) : FieldValue{},
        number(unitsPerCount),
        number(static_cast<double>(m.counts.samples)),
        time(m.duration),
        number(m.counts.min),
        number(m.counts.max),
        number(m.counts.peakToPeak),
        number(m.counts.mean),
        number(m.counts.rms),
        number(m.counts.acRms),
        number(m.minValue),
        number(m.maxValue),
        number(m.peakToPeakValue),
        number(m.meanValue),
        number(m.rmsValue),
        number(m.acRmsValue),
        time(m.frequency),
        time(m.period),
        number(m.duty),
        time(m.riseTime),
        time(m.fallTime),
    };
}

std::optional<Measurement> measureRecording(const Recording& recording, const SpanRequest& request,
                                            QString& why) {
    // The span comes back bounded by the sample count, which is what measuring it requires. A
    // request by index works without a usable sample period.
    const auto span = spanFor(request, recording.samples.size(), recording.secondsPerSample(), why);
    if (!span)
        return std::nullopt;
    return measureOnce(recording.samples, *span, recording.secondsPerSample(),
                       recording.unitsPerCount());
}

} // namespace kelvane::analysis
