// A recording's measurement as one record of named fields: what `measure`
// writes as CSV or JSON and what the catalogue keeps, field by field.
#pragma once

#include "analysis/measurement.h"
#include "analysis/span_request.h"
#include "reading/recording.h"

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::analysis {

// The fields of a record, in order; "file" is the name as given.
inline constexpr std::array<const char*, 24> RECORD_FIELDS = {"file",
                                                              "format",
                                                              "serial",
                                                              "units",
                                                              "units_per_count",
                                                              "samples",
                                                              "duration_s",
                                                              "min",
                                                              "max",
                                                              "peak_to_peak",
                                                              "mean",
                                                              "rms",
                                                              "ac_rms",
                                                              "min_value",
                                                              "max_value",
                                                              "peak_to_peak_value",
                                                              "mean_value",
                                                              "rms_value",
                                                              "ac_rms_value",
                                                              "frequency_hz",
                                                              "period_s",
                                                              "duty_cycle",
                                                              "rise_time_s",
                                                              "fall_time_s"};

// One field's value: text, a number, or none.
struct FieldValue {
    enum Kind { None, Text, Number } kind = None;
    std::string text;  // Text: UTF-8; Number: its shortest decimal text
    double number = 0; // Number: the value itself
};

// The record of `m`, measured of `recording`, in the order of RECORD_FIELDS.
std::vector<FieldValue> recordOf(const Recording& recording, const Measurement& m);

// Measures the span `request` picks of `recording`; nullopt with the reason
// (without the file's name) in `why` where it picks none.
std::optional<Measurement> measureRecording(const Recording& recording, const SpanRequest& request,
                                            QString& why);

} // namespace kelvane::analysis
