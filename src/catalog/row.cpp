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
        if (std::strncmp(column.sqlType, "INTEGER", 7) == 0)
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

// The samples the header of `recording` (read from `path`) announces, as many
// as a reading takes at most; 0 where it announces none.
std::int64_t announcedSamples(const Recording& recording, const std::string& path) {
    if (recording.kind == FileKind::Wav) {
        const std::int64_t frame = recording.wav.WBLOCKALIGN > 0 ? recording.wav.WBLOCKALIGN : 1;
        return std::min<std::int64_t>(recording.wav.DWDATASIZE / frame, MAX_DATA);
    }
    // A count the reader does not believe (too small, or above its limit) it
    // replaces by its limit and reads what there is: the header's own count
    // then, up to that limit.
    std::int64_t count = recording.owf.MAX_DATA;
    if (count == MAX_DATA) {
        std::array<std::uint8_t, T_OWF_HEADER::SIZE> head{};
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && ::pread(fd, head.data(), head.size(), 0) == std::ssize(head))
            count =
                std::clamp<std::int64_t>(T_OWF_HEADER::decode(head.data()).MAX_DATA, 0, MAX_DATA);
        if (fd >= 0)
            ::close(fd);
    }
    return count;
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
    const Recording& recording = *read.recording;
    row.cells[SAMPLES_EXPECTED_COLUMN] = integer(announcedSamples(recording, file.path));
    if (recording.kind == FileKind::Owf) {
        row.cells[7] = text(latin1Char(recording.owf.TESTTYPE));
        row.cells[11] = integer(recording.owf.BITS);
        row.cells[12] = integer(recording.owf.OFFSET);
    } else {
        row.cells[11] = integer(recording.wav.WBITSPERSAMPLE);
    }
    if (const double period = recording.secondsPerSample(); period > 0)
        row.cells[13] = real(period);
    // format, serial, units, units_per_count, then samples .. fall_time_s:
    // measure's own record, field for field.
    const std::vector<analysis::FieldValue> record = analysis::recordOf(recording, *m);
    for (std::size_t f = 1; f < analysis::RECORD_FIELDS.size(); ++f) {
        const int column = columnIndex(analysis::RECORD_FIELDS[f]);
        row.cells[static_cast<std::size_t>(column)] =
            fieldCell(record[f], COLUMNS[static_cast<std::size_t>(column)]);
    }
    row.cells[ENVELOPE_COLUMN] = {Cell::Blob, 0, 0,
                                  envelopeOf(recording.samples, recording.sampleBits)};
    return row;
}

} // namespace kelvane::catalog
