// The rows of a trend: one measurement of chosen recordings, or of every
// recording of chosen units, with the unit and the file's modification time.
#pragma once

#include "catalog/database.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::catalog {

// The columns a trend can show: the numbers of `measure`, and the file's size.
const std::vector<int>& trendColumns();

struct TrendRow {
    std::string path;
    std::optional<std::string> serial; // nullopt: the recording names none
    std::int64_t mtimeNs = 0;
    double value = 0;
    std::string units;
};

// Whose rows: the recordings at `paths`, or every recording of `serials`
// (nullopt standing for rows without a serial).
struct TrendSelection {
    std::vector<std::string> paths;
    std::vector<std::optional<std::string>> serials;
};

// The rows of `selection` whose `column` holds a value (rows without one are
// left out), in order of serial, then time. false with the reason in `why`.
bool trendRows(Database& db, int column, const TrendSelection& selection,
               std::vector<TrendRow>& rows, QString& why);

// The serials of the recordings at `paths`, each once, in order of first sight.
bool serialsOf(Database& db, const std::vector<std::string>& paths,
               std::vector<std::optional<std::string>>& serials, QString& why);

} // namespace kelvane::catalog

namespace kelvane::catalog {

// The rows as CSV: serial, path, modified (UTC, ISO 8601), mtime_ns
// and the column's value under its own name.
QByteArray trendCsv(const std::vector<TrendRow>& rows, int column);

} // namespace kelvane::catalog
