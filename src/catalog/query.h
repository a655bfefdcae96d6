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
    std::vector<int> columns; // indexes into COLUMNS
    int sortColumn = 2;       // name
    bool descending = false;
};

// The number of rows `query` selects; -1 with the reason in `why`.
std::int64_t countRows(Database& db, const RowQuery& query, QString& why);

// Rows [offset, offset + limit) of `query`, each with the cells of its columns.
bool fetchRows(Database& db, const RowQuery& query, std::int64_t offset, std::int64_t limit,
               std::vector<std::vector<Cell>>& rows, QString& why);

// The folders the catalogue holds, less those inside another of them: what a
// rescan of everything walks.
std::vector<std::string> topFolders(Database& db, QString& why);

} // namespace kelvane::catalog
