// Pages of catalogue rows for a view: filtered, sorted in SQL (where the
// indexes serve), fetched as they are shown.
#pragma once

#include "catalog/database.h"
#include "catalog/filter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::catalog {

struct RowQuery {
    Filter filter;
    // Indexes into COLUMNS, or the verdict's columns of checks.h.
    std::vector<int> columns;
    int sortColumn = 2; // name
    bool descending = false;
};

// The number of rows `query` selects; -1 with the reason in `why`.
std::int64_t countRows(Database& db, const RowQuery& query, QString& why);

// Rows [offset, offset + limit) of `query`, each with the cells of its columns.
bool fetchRows(Database& db, const RowQuery& query, std::int64_t offset, std::int64_t limit,
               std::vector<std::vector<Cell>>& rows, QString& why);

// The paths of the rows `filter` selects, as the system names the files (the
// exact bytes), sorted by path.
bool selectPaths(Database& db, const Filter& filter, std::vector<std::string>& paths, QString& why);

// The spread of a numeric column over rows: how many have a value, their mean
// and sample standard deviation.
struct Spread {
    std::int64_t rows = 0;
    double mean = 0, sd = 0;
};

// The spread of each of `columns` (indexes into COLUMNS) over the rows
// `filter` selects, rows without a value passed over; false with the reason.
bool spreads(Database& db, const Filter& filter, const std::vector<int>& columns,
             std::vector<Spread>& out, QString& why);

// The folders the catalogue holds, less those inside another of them: what a
// rescan of everything walks.
std::vector<std::string> topFolders(Database& db, QString& why);

} // namespace kelvane::catalog
