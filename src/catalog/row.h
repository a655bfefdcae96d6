// One catalogue row: a file's place and time, what its header says and its
// measurement as `measure` gives it, with a small envelope for thumbnails.
#pragma once

#include "catalog/walk.h"
#include "reading/recording.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::catalog {

// A column's value.
struct Cell {
    enum Type { Null, Integer, Real, Text, Blob } type = Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes; // Text (UTF-8 or a path's bytes) and Blob
};

struct Column {
    const char* name;
    const char* sqlType;
};

// The columns of the table `recordings`, in order. Scripts and users' queries
// rely on these names and meanings: change them only with a new schema version.
inline constexpr std::array<Column, 34> COLUMNS = {{
    {"path", "TEXT NOT NULL UNIQUE"},
    {"folder", "TEXT NOT NULL"},
    {"name", "TEXT NOT NULL"},
    {"size", "INTEGER NOT NULL"},
    {"mtime_ns", "INTEGER NOT NULL"},
    {"format", "TEXT"},
    {"error", "TEXT"},
    {"test_type", "TEXT"},
    {"serial", "TEXT"},
    {"units", "TEXT"},
    {"units_per_count", "REAL"},
    {"bits", "INTEGER"},
    {"offset", "INTEGER"},
    {"sample_period_s", "REAL"},
    // From here to envelope: the fields of `measure`, with its names.
    {"samples", "INTEGER"},
    {"duration_s", "REAL"},
    {"min", "INTEGER"},
    {"max", "INTEGER"},
    {"peak_to_peak", "INTEGER"},
    {"mean", "REAL"},
    {"rms", "REAL"},
    {"ac_rms", "REAL"},
    {"min_value", "REAL"},
    {"max_value", "REAL"},
    {"peak_to_peak_value", "REAL"},
    {"mean_value", "REAL"},
    {"rms_value", "REAL"},
    {"ac_rms_value", "REAL"},
    {"frequency_hz", "REAL"},
    {"period_s", "REAL"},
    {"duty_cycle", "REAL"},
    {"rise_time_s", "REAL"},
    {"fall_time_s", "REAL"},
    {"envelope", "BLOB"},
}};

// The index of the column `name`, or -1.
int columnIndex(std::string_view name);

// Pairs of (min, max) in the envelope.
inline constexpr int ENVELOPE_PAIRS = 256;

// The envelope of `samples`: ENVELOPE_PAIRS pairs of little-endian int16 min,
// max, each over an equal share of the samples (one sample each where there are
// fewer); empty for no samples.
std::string envelopeOf(std::span<const std::int16_t> samples);

// The (min, max) pairs an envelope holds.
std::vector<std::pair<std::int16_t, std::int16_t>> envelopePairs(std::string_view blob);

// The catalogue's view of one file.
struct Row {
    bool recording = false; // false: not a recording, remembered so as not to open it again
    std::array<Cell, COLUMNS.size()> cells;
    bool failed() const { return cells[6].type != Cell::Null; } // its error column
};

// Reads and measures `file` as `measure` does and makes its row, the reader
// chosen by the file's content (one open, one read): a recording that cannot be
// read gives a row with the reason in `error`; a file that is not a recording,
// a row that says so. nullopt with the reason in `why` when the file cannot be
// opened.
std::optional<Row> rowOf(const FileEntry& file, std::string& why);

} // namespace kelvane::catalog
