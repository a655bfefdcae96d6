#include "catalog/checks.h"

#include <QDateTime>

#include <sqlite3.h>

namespace kelvane::catalog {

namespace {

// The latest check of the row of `recordings` at hand, one column of it; the
// index checks_latest finds it.
std::string latestOf(const char* column) {
    return std::string("(SELECT ") + column +
           " FROM checks WHERE coalesce(checks.path_bytes, checks.path) = "
           "coalesce(recordings.path_bytes, recordings.path) ORDER BY checks.checked_at DESC "
           "LIMIT 1)";
}

} // namespace

std::string columnSql(int column) {
    if (column == VERDICT_COLUMN)
        return latestOf("verdict");
    if (column == FAILED_COLUMN)
        return latestOf("failed");
    return '"' + std::string(COLUMNS[static_cast<std::size_t>(column)].name) + '"';
}

std::string verdictCondition(const std::string& op, const std::string& placeholder) {
    // Each path's latest verdict, read once from the index rather than asked
    // of each row: the rows are then found by their key. max() gives the other columns
    // of the row it picks.
    return std::string(PATH_KEY) +
           " IN (SELECT key FROM (SELECT coalesce(path_bytes, path) AS key, verdict, "
           "max(checked_at) FROM checks GROUP BY 1) WHERE verdict " +
           op + ' ' + placeholder + ')';
}

bool storeChecks(Database& db, const std::vector<CheckRow>& rows, QString& why) {
    if (rows.empty())
        return true;
    const std::string now =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    // IMMEDIATE: the write lock at once, as a scan takes it.
    if (!db.exec("BEGIN IMMEDIATE", why))
        return false;
    Statement put(db.handle(), "INSERT INTO checks (path, path_bytes, check_name, verdict, failed, "
                               "checked_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    bool ok = put.ok();
    for (const CheckRow& row : rows) {
        if (!ok)
            break;
        // As a recording's row: the path as valid text, and its exact bytes
        // where they differ.
        const std::string text = validText(row.path);
        put.bindText(1, text);
        if (text != row.path)
            put.bind(2, Cell{Cell::Blob, 0, 0, row.path});
        put.bindText(3, row.check);
        put.bindText(4, row.pass ? "pass" : "fail");
        if (!row.failed.empty())
            put.bindText(5, row.failed);
        put.bindText(6, now);
        ok = put.step() == SQLITE_DONE;
        put.reset();
    }
    if (!ok)
        why = lastError(db.handle());
    QString ignored;
    if (!ok || !db.exec("COMMIT", why)) {
        db.exec("ROLLBACK", ignored);
        return false;
    }
    return true;
}

bool latestVerdict(Database& db, const std::string& path, std::optional<std::string>& verdict,
                   QString& why) {
    Statement select(db.handle(), std::string("SELECT verdict FROM checks WHERE ") + PATH_KEY +
                                      " = ?1 ORDER BY checked_at DESC LIMIT 1");
    if (!select.ok()) {
        why = lastError(db.handle());
        return false;
    }
    bindPathKey(select, 1, path);
    verdict.reset();
    const int rc = select.step();
    if (rc == SQLITE_ROW)
        verdict = select.text(0);
    else if (rc != SQLITE_DONE) {
        why = lastError(db.handle());
        return false;
    }
    return true;
}

} // namespace kelvane::catalog
