/*
 * Fetches one measured column for chosen recordings and turns the rows into CSV. trendRows checks
 * the column, builds one SELECT head, runs it by path and by serial through collect, then sorts
 * and drops duplicates before it appends to the caller's rows. serialsOf finds the serials that
 * can be put into a selection, and trendCsv writes rows such as trendRows returns. Rows are found
 * by PATH_KEY, so names that are not UTF-8 are matched by their exact bytes.
 */
#include "catalog/trend.h"

#include "export/number_text.h"
#include "export/recording_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <sqlite3.h>

#include <algorithm>

namespace kelvane::catalog {

const std::vector<int>& trendColumns() {
    // Built at the first call: indexes 14 to 32 (samples to fall_time_s), then 3 (size), 20 in
    // all.
    static const std::vector<int> columns = [] {
        std::vector<int> out;
        for (int i = columnIndex("samples"); i <= columnIndex("fall_time_s"); ++i)
            out.push_back(i);
        out.push_back(columnIndex("size"));
        return out;
    }();
    return columns;
}

namespace {

// Runs a bound statement to its end and adds its rows. The reads by number follow the order of the
// SELECT in trendRows; the reset at the end lets the caller bind the next key.
bool collect(Statement& statement, sqlite3* db, std::vector<TrendRow>& rows, QString& why) {
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        TrendRow row;
        row.path = statement.text(0);
        if (!statement.isNull(1))
            row.serial = statement.text(1);
        row.mtimeNs = statement.integer(2);
        row.value = statement.real(3);
        row.units = statement.text(4);
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        why = lastError(db);
        return false;
    }
    statement.reset();
    return true;
}

} // namespace

bool trendRows(Database& db, int column, const TrendSelection& selection,
               std::vector<TrendRow>& rows, QString& why) {
    const auto& allowed = trendColumns();
    // This also keeps out -1 and other bad indexes before COLUMNS is indexed below.
    if (std::find(allowed.begin(), allowed.end(), column) == allowed.end()) {
        why = QStringLiteral("no trend of that column");
        return false;
    }
    // The column's name comes from COLUMNS alone; every value is a parameter.
    const std::string value =
        std::string("\"") + COLUMNS[static_cast<std::size_t>(column)].name + '"';
    const std::string head = std::string("SELECT ") + PATH_KEY + ", serial, mtime_ns, " + value +
                             ", coalesce(units, '') FROM recordings WHERE " + value +
                             " IS NOT NULL AND ";
    // Gathered apart, so that a failure halfway leaves the caller's rows as they were.
    std::vector<TrendRow> found;
    if (!selection.paths.empty()) {
        Statement statement(db.handle(), head + PATH_KEY + " = ?1");
        if (!statement.ok()) {
            why = lastError(db.handle());
            return false;
        }
        for (const std::string& path : selection.paths) {
            bindPathKey(statement, 1, path);
            if (!collect(statement, db.handle(), found, why))
                return false;
        }
    }
    if (!selection.serials.empty()) {
        // IS, unlike =, finds NULL when NULL is bound, which is how rows without a serial are
        // chosen.
        Statement statement(db.handle(), head + "serial IS ?1 ORDER BY mtime_ns, path");
        if (!statement.ok()) {
            why = lastError(db.handle());
            return false;
        }
        for (const auto& serial : selection.serials) {
            if (serial)
                statement.bindText(1, *serial);
            else
                statement.bind(1, Cell{});
            if (!collect(statement, db.handle(), found, why))
                return false;
        }
    }
    // A path chosen twice (by itself and by its serial) counts once.
    std::stable_sort(found.begin(), found.end(), [](const TrendRow& a, const TrendRow& b) {
        // No serial sorts before any serial. Both copies of a row share serial, time and path, so
        // they end up side by side, as unique needs.
        return a.serial != b.serial
                   ? a.serial < b.serial
                   : (a.mtimeNs != b.mtimeNs ? a.mtimeNs < b.mtimeNs : a.path < b.path);
    });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const TrendRow& a, const TrendRow& b) { return a.path == b.path; }),
                found.end());
    rows.insert(rows.end(), std::make_move_iterator(found.begin()),
                std::make_move_iterator(found.end()));
    return true;
}

bool serialsOf(Database& db, const std::vector<std::string>& paths,
               std::vector<std::optional<std::string>>& serials, QString& why) {
    Statement statement(db.handle(),
                        std::string("SELECT serial FROM recordings WHERE ") + PATH_KEY + " = ?1");
    if (!statement.ok()) {
        why = lastError(db.handle());
        return false;
    }
    for (const std::string& path : paths) {
        bindPathKey(statement, 1, path);
        // SQLITE_DONE at once means that no row has this path; it is passed over without an error.
        const int rc = statement.step();
        if (rc == SQLITE_ROW) {
            std::optional<std::string> serial;
            if (!statement.isNull(0))
                serial = statement.text(0);
            // Rows without a serial add one nullopt, which trendRows accepts as a choice.
            if (std::find(serials.begin(), serials.end(), serial) == serials.end())
                serials.push_back(std::move(serial));
        } else if (rc != SQLITE_DONE) {
            why = lastError(db.handle());
            return false;
        }
        statement.reset();
    }
    return true;
}

QByteArray trendCsv(const std::vector<TrendRow>& rows, int column) {
    std::string text = std::string("serial,path,modified,mtime_ns,") +
                       COLUMNS[static_cast<std::size_t>(column)].name + "\n";
    for (const TrendRow& row : rows) {
        // Whole milliseconds: 1'500'000'000 ns gives 1970-01-01T00:00:01.500Z. The exact
        // nanoseconds follow in mtime_ns.
        const QDateTime modified =
            QDateTime::fromMSecsSinceEpoch(row.mtimeNs / 1'000'000, QTimeZone::utc());
        text += exporting::csvText(row.serial.value_or(std::string())) + ',' +
                exporting::csvText(row.path) + ',' +
                modified.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'")).toStdString() +
                ',' + std::to_string(row.mtimeNs) + ',' + exporting::numberText(row.value) + "\n";
    }
    return QByteArray::fromStdString(text);
}

} // namespace kelvane::catalog
