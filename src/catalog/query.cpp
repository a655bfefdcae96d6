/*
 * Builds SELECTs over the recordings table from a Filter and reads the results into plain vectors.
 * The filter's condition is pasted into the SQL and its cells are bound by bindAll, so the two
 * must come from the same parse. The functions prepare, bind and step their own statement and hold
 * nothing between calls. Where a step loop ends on anything but SQLITE_DONE, SQLite's message goes
 * to `why`; that includes a query interrupted by a progress handler.
 */
#include "catalog/query.h"

#include "catalog/checks.h"

#include <sqlite3.h>

#include <cmath>
#include <set>

namespace kelvane::catalog {

namespace {

// SQLite numbers parameters from 1, so params[0] goes to ?1. Parameters a caller adds itself must
// be numbered after these.
void bindAll(Statement& statement, const Filter& filter) {
    for (std::size_t i = 0; i < filter.params.size(); ++i)
        statement.bind(static_cast<int>(i + 1), filter.params[i]);
}

// Goes by the type SQLite stored for this value, not the column's declared type, so one column can
// give cells of different kinds. NULL gives an empty cell.
Cell cellAt(const Statement& statement, int column) {
    sqlite3_stmt* stmt = statement.get();
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return {Cell::Integer, sqlite3_column_int64(stmt, column), 0, {}};
    case SQLITE_FLOAT:
        return {Cell::Real, 0, sqlite3_column_double(stmt, column), {}};
    case SQLITE_TEXT:
        return {Cell::Text, 0, 0, statement.text(column)};
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        return {Cell::Blob, 0, 0,
                std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))};
    }
    default:
        return {};
    }
}

} // namespace

// The query's columns and order play no part. count(*) gives one row even when nothing matches, so
// any step result other than SQLITE_ROW is a failure.
std::int64_t countRows(Database& db, const RowQuery& query, QString& why) {
    Statement count(db.handle(), "SELECT count(*) FROM recordings WHERE " + query.filter.where);
    if (!count.ok()) {
        why = lastError(db.handle());
        return -1;
    }
    bindAll(count, query.filter);
    if (count.step() != SQLITE_ROW) {
        why = lastError(db.handle());
        return -1;
    }
    return count.integer(0);
}

// Rows are appended to `rows`, which is not cleared first, and a failure midway leaves those
// already read in it. `query.columns` must not be empty, or the SELECT has nothing to select and
// cannot be prepared.
bool fetchRows(Database& db, const RowQuery& query, std::int64_t offset, std::int64_t limit,
               std::vector<std::vector<Cell>>& rows, QString& why) {
    // Column names come from COLUMNS alone; every value is a parameter.
    std::string select;
    // The path as the system names the file, to open it by.
    for (const int column : query.columns)
        select += std::string(select.empty() ? "" : ", ") +
                  (column == 0 ? std::string(PATH_KEY) : columnSql(column));
    // The sort column is put into the SQL by its index, so one out of range falls back to the
    // name.
    const int sort =
        query.sortColumn >= 0 && query.sortColumn <= FAILED_COLUMN ? query.sortColumn : 2;
    // Equal sort values are ordered by path, in the same direction, so that pages fetched by
    // separate calls agree on the order; without it a row could show up on two pages or on none.
    const std::string direction = query.descending ? " DESC" : " ASC";
    // LIMIT and OFFSET take the two numbers after the filter's: with two filter parameters they
    // are ?3 and ?4.
    const std::string sql = "SELECT " + select + " FROM recordings WHERE " + query.filter.where +
                            " ORDER BY " + columnSql(sort) + direction + ", path" + direction +
                            " LIMIT ?" + std::to_string(query.filter.params.size() + 1) +
                            " OFFSET ?" + std::to_string(query.filter.params.size() + 2);
    Statement statement(db.handle(), sql);
    if (!statement.ok()) {
        why = lastError(db.handle());
        return false;
    }
    bindAll(statement, query.filter);
    statement.bindInt(static_cast<int>(query.filter.params.size() + 1), limit);
    statement.bindInt(static_cast<int>(query.filter.params.size() + 2), offset);
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        std::vector<Cell> row;
        row.reserve(query.columns.size());
        for (int i = 0; i < static_cast<int>(query.columns.size()); ++i)
            row.push_back(cellAt(statement, i));
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        why = lastError(db.handle());
        return false;
    }
    return true;
}

// Paths are appended to `paths`, and the statement is finalized on return, so no read is left open
// while the caller works through them.
bool selectPaths(Database& db, const Filter& filter, std::vector<std::string>& paths,
                 QString& why) {
    Statement select(db.handle(), std::string("SELECT ") + PATH_KEY + " FROM recordings WHERE " +
                                      filter.where + " ORDER BY path");
    if (!select.ok()) {
        why = lastError(db.handle());
        return false;
    }
    bindAll(select, filter);
    int rc;
    while ((rc = select.step()) == SQLITE_ROW)
        paths.push_back(select.text(0));
    if (rc != SQLITE_DONE) {
        why = lastError(db.handle());
        return false;
    }
    return true;
}

// Columns are looked up without a range check: each must be a valid index into COLUMNS, so the
// verdict's columns that fetchRows takes are not allowed here. The list must not be empty.
bool spreads(Database& db, const Filter& filter, const std::vector<int>& columns,
             std::vector<Spread>& out, QString& why) {
    std::string select;
    for (const int column : columns)
        select += std::string(select.empty() ? "" : ", ") + '"' +
                  COLUMNS[static_cast<std::size_t>(column)].name + '"';
    Statement statement(db.handle(), "SELECT " + select + " FROM recordings WHERE " + filter.where);
    if (!statement.ok()) {
        why = lastError(db.handle());
        return false;
    }
    bindAll(statement, filter);
    // Welford's running mean and sum of squared deviations, a column each.
    out.assign(columns.size(), {});
    std::vector<double> squares(columns.size(), 0);
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // SQLite reads NULL as 0 when asked for a number, which would pull the mean down.
            if (statement.isNull(static_cast<int>(i)))
                continue;
            const double x = statement.real(static_cast<int>(i));
            Spread& s = out[i];
            ++s.rows;
            // The deviation is taken before the mean moves and again after. For 2, 4, 6 the mean
            // goes 2, 3, 4 and the sum 0, 2, 8, so the deviation below is sqrt(8 / 2) = 2.
            const double delta = x - s.mean;
            s.mean += delta / static_cast<double>(s.rows);
            squares[i] += delta * (x - s.mean);
        }
    }
    if (rc != SQLITE_DONE) {
        why = lastError(db.handle());
        return false;
    }
    // Dividing by rows - 1 needs two values; with one or none sd stays 0.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (out[i].rows > 1)
            out[i].sd = std::sqrt(squares[i] / static_cast<double>(out[i].rows - 1));
    return true;
}

std::vector<std::string> topFolders(Database& db, QString& why) {
    // The folders as the system names them: from the exact path where the
    // name is not UTF-8.
    Statement select(db.handle(), "SELECT DISTINCT folder FROM recordings WHERE path_bytes IS NULL "
                                  "UNION SELECT path_bytes FROM recordings WHERE path_bytes IS NOT "
                                  "NULL");
    // The second SELECT gives whole paths, so files sharing a folder yield it repeatedly once
    // their names are cut off; the set keeps one.
    std::set<std::string> all;
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) {
        std::string folder = select.text(0);
        if (sqlite3_column_type(select.get(), 0) == SQLITE_BLOB) {
            // A file directly under the root has its slash at 0, where cutting would leave an
            // empty string, so "/" is named outright.
            const std::size_t slash = folder.rfind('/');
            folder = slash == 0 ? "/" : folder.substr(0, slash);
        }
        all.insert(std::move(folder));
    }
    // The folders read before a failure are still returned, so `why` is what tells the caller of
    // one.
    if (rc != SQLITE_DONE)
        why = lastError(db.handle());
    std::vector<std::string> folders;
    for (const std::string& folder : all)
        // Sorted: a folder inside another comes after it.
        if (folders.empty() || !isUnder(folder, folders.back()))
            folders.push_back(folder);
    return folders;
}

} // namespace kelvane::catalog
