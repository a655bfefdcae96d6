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
    std::string bytes; // Text (UTF-8) and Blob
};

struct Column {
    const char* name;
    const char* sqlType;
};

// The columns of the table `recordings`, in order. Scripts and users' queries
// rely on these names and meanings: change them only with a new schema version.
inline constexpr std::array<Column, 38> COLUMNS = {{
    // A name that is not UTF-8 is shown in path, folder and name with U+FFFD
    // for each byte that is not part of a character; path_bytes then holds the
    // path's exact bytes, by which the file is found (NULL when they are the
    // same). A row is known by coalesce(path_bytes, path).
    {"path", "TEXT NOT NULL"},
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
    // Bits of the stored samples (a WAV file's), or the header's BITS (OWF).
    {"bits", "INTEGER"},
    {"offset", "INTEGER"},
    {"sample_period_s", "REAL"},
    // From here to envelope: the fields of `measure`, with its names, of
    // channel 1; samples are counted per channel.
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
    // The samples the header announces, as many as a reading takes: a file cut
    // short has fewer samples.
    {"samples_expected", "INTEGER"},
    {"path_bytes", "BLOB"},
    // How many channels the file holds, and how their samples are stored:
    // "pcm8", "pcm16", "pcm24", "pcm32", "float32", "float64". NULL in rows an
    // older program made, until their file changes.
    {"channels", "INTEGER"},
    {"sample_format", "TEXT"},
}};

// The column indexes the program itself fills.
inline constexpr std::size_t ENVELOPE_COLUMN = 33;
inline constexpr std::size_t SAMPLES_EXPECTED_COLUMN = 34;
inline constexpr std::size_t PATH_BYTES_COLUMN = 35;
inline constexpr std::size_t CHANNELS_COLUMN = 36;
inline constexpr std::size_t SAMPLE_FORMAT_COLUMN = 37;

// The measured columns, samples .. fall_time_s: [MEASURED_FIRST, MEASURED_END).
// The table `channels` holds these of every channel, after its path, path_bytes
// (as a row has them) and channel (from 1).
inline constexpr std::size_t MEASURED_FIRST = 14;
inline constexpr std::size_t MEASURED_END = ENVELOPE_COLUMN;
static_assert(std::string_view(COLUMNS[MEASURED_FIRST].name) == "samples" &&
              std::string_view(COLUMNS[MEASURED_END - 1].name) == "fall_time_s");

// What a row is known by: its path's exact bytes.
inline constexpr const char* PATH_KEY = "coalesce(path_bytes, path)";

// `bytes` as valid UTF-8: each byte that is not part of a character becomes
// U+FFFD; valid UTF-8 is left as it is.
std::string validText(std::string_view bytes);

// The index of the column `name`, or -1.
int columnIndex(std::string_view name);

// Pairs of (min, max) in the envelope.
inline constexpr int ENVELOPE_PAIRS = 256;

// The envelope of `samples`: ENVELOPE_PAIRS pairs of little-endian int16 min,
// max, each over an equal share of the samples (one sample each where there are
// fewer); empty for no samples. Samples wider than 16 bits (`bits`) are brought
// to 16 bits at the same share of full scale.
std::string envelopeOf(const Samples& samples, int bits);

// The (min, max) pairs an envelope holds.
std::vector<std::pair<std::int16_t, std::int16_t>> envelopePairs(std::string_view blob);

// The catalogue's view of one file.
struct Row {
    bool recording = false; // false: not a recording, remembered so as not to open it again
    std::array<Cell, COLUMNS.size()> cells;
    // Each channel's measured columns (MEASURED_FIRST .. MEASURED_END), in
    // order; cells holds channel 1's too.
    std::vector<std::vector<Cell>> channels;
    bool failed() const { return cells[6].type != Cell::Null; } // its error column
};

// Reads and measures `file` as `measure` does and makes its row, the reader
// chosen by the file's content (one open, one read): a recording that cannot be
// read gives a row with the reason in `error`; a file that is not a recording,
// a row that says so. nullopt with the reason in `why` when the file cannot be
// opened.
std::optional<Row> rowOf(const FileEntry& file, std::string& why);

} // namespace kelvane::catalog
