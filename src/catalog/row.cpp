#include "catalog/row.h"

#include "analysis/measurement_record.h"
#include "platform/file_names.h"
#include "reading/read_state.h"
#include "reading/readers.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

#include <fcntl.h>
#include <unistd.h>

namespace kelvane::catalog {

namespace {

Cell text(std::string value) {
    return {Cell::Text, 0, 0, std::move(value)};
}

Cell integer(std::int64_t value) {
    return {Cell::Integer, value, 0, {}};
}

Cell real(double value) {
    return std::isfinite(value) ? Cell{Cell::Real, 0, value, {}} : Cell{};
}

// A field of `measure`'s record as a cell: whole counts as integers.
Cell fieldCell(const analysis::FieldValue& value, const Column& column) {
    switch (value.kind) {
    case analysis::FieldValue::None:
        return {};
    case analysis::FieldValue::Text:
        return text(value.text);
    case analysis::FieldValue::Number:
        // A count of float samples (min, max, ...) is no integer: kept as it is.
        if (std::strncmp(column.sqlType, "INTEGER", 7) == 0 &&
            std::trunc(value.number) == value.number && std::abs(value.number) < 0x1p62)
            return integer(static_cast<std::int64_t>(value.number));
        return real(value.number);
    }
    return {};
}

// The cells every row has: where the file is and its time.
Row placed(const FileEntry& file) {
    Row row;
    const std::size_t slash = file.path.rfind('/');
    row.cells[0] = text(validText(file.path));
    row.cells[1] = text(validText(slash == 0 ? "/" : file.path.substr(0, slash)));
    row.cells[2] = text(validText(file.path.substr(slash + 1)));
    if (row.cells[0].bytes != file.path)
        row.cells[PATH_BYTES_COLUMN] = {Cell::Blob, 0, 0, file.path};
    row.cells[3] = integer(file.size);
    row.cells[4] = integer(file.mtimeNs);
    return row;
}

// The samples a channel the header of `recording` (read whole from `path`)
// announces; the file may hold fewer.
std::int64_t announcedSamples(const Recording& recording, const std::string& path) {
    const auto announced = static_cast<std::int64_t>(
        std::min<std::uint64_t>(recording.announced, std::numeric_limits<std::int64_t>::max()));
    if (recording.kind == FileKind::Wav || announced != MAX_DATA)
        return announced;
    // A count the reader does not believe (too small) it replaces by its
    // limit and reads what there is: the header's own count then, up to that
    // limit.
    std::int64_t count = announced;
    std::array<std::uint8_t, T_OWF_HEADER::SIZE> head{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::pread(fd, head.data(), head.size(), 0) == std::ssize(head))
        count = std::clamp<std::int64_t>(T_OWF_HEADER::decode(head.data()).MAX_DATA, 0, MAX_DATA);
    if (fd >= 0)
        ::close(fd);
    return count;
}

// The measured cells (MEASURED_FIRST .. MEASURED_END) of `recording`'s
// channel in use, as measure's record gives them; empty when it cannot be
// measured.
std::vector<Cell> measuredCells(const Recording& recording, const analysis::Measurement& m) {
    std::vector<Cell> cells(MEASURED_END - MEASURED_FIRST);
    const std::vector<analysis::FieldValue> record = analysis::recordOf(recording, m);
    for (std::size_t f = 1; f < analysis::RECORD_FIELDS.size(); ++f) {
        const auto column = static_cast<std::size_t>(columnIndex(analysis::RECORD_FIELDS[f]));
        if (column >= MEASURED_FIRST && column < MEASURED_END)
            cells[column - MEASURED_FIRST] = fieldCell(record[f], COLUMNS[column]);
    }
    return cells;
}

void putLe16(std::string& out, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    out += static_cast<char>(bits & 0xFF);
    out += static_cast<char>(bits >> 8);
}

} // namespace

std::string validText(std::string_view bytes) {
    const QString decoded = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return decoded.toStdString();
}

int columnIndex(std::string_view name) {
    for (std::size_t i = 0; i < COLUMNS.size(); ++i)
        if (name == COLUMNS[i].name)
            return static_cast<int>(i);
    return -1;
}

std::string envelopeOf(const Samples& samples, int bits) {
    std::string out;
    const std::size_t n = samples.size();
    if (n == 0)
        return out;
    out.reserve(4 * ENVELOPE_PAIRS);
    const double scale = sixteenBitScale(samples, bits);
    auto counts = [scale](double v) {
        const double c = std::clamp(std::round(v * scale), -32768.0, 32767.0);
        return static_cast<std::int16_t>(std::isnan(c) ? 0 : c);
    };
    samples.visit([&](auto x) {
        for (std::size_t i = 0; i < ENVELOPE_PAIRS; ++i) {
            const std::size_t begin = std::min(i * n / ENVELOPE_PAIRS, n - 1);
            const std::size_t end = std::max(begin + 1, (i + 1) * n / ENVELOPE_PAIRS);
            // A plain loop of min and max, which runs on whole vectors of samples.
            auto lo = x[begin], hi = x[begin];
            for (std::size_t k = begin + 1; k < end; ++k) {
                lo = std::min(lo, x[k]);
                hi = std::max(hi, x[k]);
            }
            if constexpr (std::is_same_v<decltype(lo), std::int16_t>) {
                putLe16(out, lo);
                putLe16(out, hi);
            } else {
                putLe16(out, counts(lo));
                putLe16(out, counts(hi));
            }
        }
    });
    return out;
}

std::vector<std::pair<std::int16_t, std::int16_t>> envelopePairs(std::string_view blob) {
    std::vector<std::pair<std::int16_t, std::int16_t>> pairs;
    auto at = [&blob](std::size_t i) {
        return static_cast<std::int16_t>(static_cast<std::uint8_t>(blob[i]) |
                                         static_cast<std::uint8_t>(blob[i + 1]) << 8);
    };
    for (std::size_t i = 0; i + 4 <= blob.size(); i += 4)
        pairs.emplace_back(at(i), at(i + 2));
    return pairs;
}

std::optional<Row> rowOf(const FileEntry& file, std::string& why) {
    Row row = placed(file);
    thread_local const auto state = std::make_unique<ReadState>();
    const QString name = platform::decodeName(file.path);
    ContentRead read = readWholeByContent(name, *state);
    if (!read.kind) {
        why = platform::displayText(read.error);
        return std::nullopt;
    }
    if (*read.kind == FileKind::None)
        return row;
    row.recording = true;
    row.cells[5] = text(*read.kind == FileKind::Owf ? "owf" : "wav");
    std::optional<analysis::Measurement> m;
    if (read.recording)
        m = analysis::measureRecording(*read.recording, {}, read.error);
    if (!m) {
        row.cells[6] = text(platform::displayText(read.error));
        return row;
    }
    Recording& recording = *read.recording;
    row.cells[SAMPLES_EXPECTED_COLUMN] = integer(announcedSamples(recording, file.path));
    row.cells[CHANNELS_COLUMN] = integer(recording.channelCount());
    row.cells[SAMPLE_FORMAT_COLUMN] = text(recording.sampleFormat.toStdString());
    if (recording.kind == FileKind::Owf) {
        row.cells[7] = text(latin1Char(recording.owf.TESTTYPE));
        row.cells[11] = integer(recording.owf.BITS);
        row.cells[12] = integer(recording.owf.OFFSET);
    } else {
        row.cells[11] = integer(recording.sampleBits);
    }
    if (const double period = recording.secondsPerSample(); period > 0)
        row.cells[13] = real(period);
    // format, serial, units, units_per_count, then samples .. fall_time_s:
    // measure's own record, field for field, of channel 1.
    const std::vector<analysis::FieldValue> record = analysis::recordOf(recording, *m);
    for (std::size_t f = 1; f < analysis::RECORD_FIELDS.size(); ++f) {
        const int column = columnIndex(analysis::RECORD_FIELDS[f]);
        row.cells[static_cast<std::size_t>(column)] =
            fieldCell(record[f], COLUMNS[static_cast<std::size_t>(column)]);
    }
    row.cells[ENVELOPE_COLUMN] = {Cell::Blob, 0, 0,
                                  envelopeOf(recording.samples, recording.sampleBits)};
    // Every channel's measured columns, channel 1's as the row has them; each
    // other channel is decoded in its turn, the one before let go.
    row.channels.push_back({row.cells.begin() + MEASURED_FIRST, row.cells.begin() + MEASURED_END});
    for (int channel = 2; channel <= recording.channelCount(); ++channel) {
        QString ignored;
        std::optional<analysis::Measurement> other;
        if (recording.useChannel(channel))
            other = analysis::measureRecording(recording, {}, ignored);
        row.channels.push_back(other ? measuredCells(recording, *other)
                                     : std::vector<Cell>(MEASURED_END - MEASURED_FIRST));
    }
    return row;
}

} // namespace kelvane::catalog
