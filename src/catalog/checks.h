// The verdicts of checks run over catalogued recordings, kept in the table
// `checks`: a row a file and run (path and path_bytes as a recording's row
// has them, check_name, verdict 'pass' or 'fail', failed: the failed
// conditions' texts joined by "; ", checked_at: ISO 8601 UTC). A file's
// verdict is that of its latest row; one never checked has none (NULL).
#pragma once

#include "catalog/database.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace kelvane::catalog {

// The columns a query may ask of a recording's row beyond COLUMNS: its latest
// verdict, and that check's failed conditions.
inline constexpr int VERDICT_COLUMN = static_cast<int>(COLUMNS.size());
inline constexpr int FAILED_COLUMN = VERDICT_COLUMN + 1;

// The SQL of the column `column` (an index into COLUMNS, or one of the above)
// of a row of `recordings`.
std::string columnSql(int column);

// The SQL condition that a row's latest verdict compares by `op` ("=", "<>")
// with the bound `placeholder` ("?3"): false for a row never checked.
std::string verdictCondition(const std::string& op, const std::string& placeholder);

// One file's outcome, as stored.
struct CheckRow {
    std::string path;  // the file as the system names it (its bytes)
    std::string check; // what it was checked against
    bool pass = false;
    std::string failed; // the failed conditions' texts joined by "; "; empty when it passed
};

// Stores `rows`, each stamped with the time now, in one transaction.
bool storeChecks(Database& db, const std::vector<CheckRow>& rows, QString& why);

// The latest verdict of `path` (the system's bytes): "pass" or "fail", or
// nullopt when it was never checked; false with the reason in `why`.
bool latestVerdict(Database& db, const std::string& path, std::optional<std::string>& verdict,
                   QString& why);

} // namespace kelvane::catalog
