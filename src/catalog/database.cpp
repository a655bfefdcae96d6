#include "catalog/database.h"

#include "catalog/access.h"

#include <QDir>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::catalog {

namespace {

// Long enough for another run's transaction of many rows to end.
constexpr int BUSY_TIMEOUT_MS = 120'000;

std::string quoted(const char* name) {
    return std::string("\"") + name + '"';
}

std::string columnList(const char* prefix = "") {
    std::string list;
    for (const Column& column : COLUMNS) {
        if (!list.empty())
            list += ", ";
        list += prefix + quoted(column.name);
    }
    return list;
}

// The measured columns a channel's row holds, after path, path_bytes and channel.
std::string measuredList() {
    std::string list;
    for (std::size_t i = MEASURED_FIRST; i < MEASURED_END; ++i)
        list += std::string(list.empty() ? "" : ", ") + quoted(COLUMNS[i].name);
    return list;
}

std::string createChannels() {
    std::string sql = "CREATE TABLE IF NOT EXISTS channels (path TEXT NOT NULL, path_bytes BLOB, "
                      "channel INTEGER NOT NULL";
    for (std::size_t i = MEASURED_FIRST; i < MEASURED_END; ++i)
        sql += std::string(", ") + quoted(COLUMNS[i].name) + ' ' + COLUMNS[i].sqlType;
    return sql + ")";
}

// The rows of `channels` that a catalogue of schema 3 or before implies: its
// rows' measurements as channel 1, of the rows `from` gives (with path and
// path_bytes as this schema has them).
std::string channelOneOf(const std::string& from) {
    return "SELECT path, path_bytes, 1 AS channel, " + measuredList() + " FROM " + from +
           " WHERE error IS NULL";
}

// The verdicts of checks (see checks.h); `temp`: "TEMP " for one that stands
// in for the table a catalogue of an older schema does not hold.
std::string createChecks(const char* temp = "") {
    return std::string("CREATE ") + temp +
           "TABLE IF NOT EXISTS checks (path TEXT NOT NULL, path_bytes BLOB, check_name TEXT NOT "
           "NULL, verdict TEXT NOT NULL, failed TEXT, checked_at TEXT NOT NULL)";
}

std::string createRecordings(const char* table = "recordings") {
    std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + table + " (";
    for (std::size_t i = 0; i < COLUMNS.size(); ++i) {
        if (i > 0)
            sql += ", ";
        sql += quoted(COLUMNS[i].name) + ' ' + COLUMNS[i].sqlType;
    }
    return sql + ")";
}

// The names of the columns of `table` in `schema`.
std::vector<std::string> columnsOf(sqlite3* db, const char* schema, const char* table) {
    Statement info(db, std::string("SELECT name FROM pragma_table_info(?1, ?2)"));
    info.bindText(1, table);
    info.bindText(2, schema);
    std::vector<std::string> names;
    while (info.ok() && info.step() == SQLITE_ROW)
        names.push_back(info.text(0));
    return names;
}

bool has(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Schema 3: rows known by their path's exact bytes (path_bytes where the path
// is not UTF-8, whose text columns then hold valid UTF-8), and the samples a
// header announces. Both tables are made again, as SQLite cannot drop the
// uniqueness of path; the rows of names that are not UTF-8 are mended.
bool rebuildForExactPaths(Database& db, QString& why) {
    const std::vector<std::string> old = columnsOf(db.handle(), "main", "recordings");
    std::string kept;
    for (const Column& column : COLUMNS)
        if (has(old, column.name))
            kept += (kept.empty() ? "" : ", ") + quoted(column.name);
    const std::string copy =
        "INSERT INTO recordings_new (" + kept + ") SELECT " + kept + " FROM recordings";
    return db.exec(createRecordings("recordings_new").c_str(), why) && db.exec(copy.c_str(), why) &&
           db.exec("DROP TABLE recordings", why) &&
           db.exec("ALTER TABLE recordings_new RENAME TO recordings", why) &&
           db.exec("CREATE TABLE other_files_new (path TEXT NOT NULL, size INTEGER NOT NULL, "
                   "mtime_ns INTEGER NOT NULL, path_bytes BLOB)",
                   why) &&
           db.exec("INSERT INTO other_files_new (path, size, mtime_ns) "
                   "SELECT path, size, mtime_ns FROM other_files",
                   why) &&
           db.exec("DROP TABLE other_files", why) &&
           db.exec("ALTER TABLE other_files_new RENAME TO other_files", why) &&
           db.exec("UPDATE recordings SET path_bytes = CAST(path AS BLOB), "
                   "path = kelvane_valid_text(path), folder = kelvane_valid_text(folder), "
                   "name = kelvane_valid_text(name) WHERE kelvane_valid_text(path) IS NOT path",
                   why) &&
           db.exec("UPDATE other_files SET path_bytes = CAST(path AS BLOB), "
                   "path = kelvane_valid_text(path) WHERE kelvane_valid_text(path) IS NOT path",
                   why) &&
           db.exec("CREATE UNIQUE INDEX recordings_key ON recordings(coalesce(path_bytes, path))",
                   why) &&
           db.exec("CREATE UNIQUE INDEX other_files_key ON other_files(coalesce(path_bytes, path))",
                   why) &&
           db.exec("CREATE INDEX recordings_serial ON recordings(serial)", why) &&
           db.exec("CREATE INDEX recordings_folder ON recordings(folder)", why) &&
           db.exec("CREATE INDEX recordings_name ON recordings(name)", why) &&
           db.exec("CREATE INDEX recordings_mtime ON recordings(mtime_ns)", why) &&
           db.exec("CREATE INDEX recordings_rms_value ON recordings(rms_value)", why) &&
           db.exec("CREATE INDEX recordings_duration ON recordings(duration_s)", why) &&
           // A rescan reads every row's path, size and time from this index
           // alone, and reads again the few rows its second index holds.
           db.exec("CREATE INDEX recordings_stamp ON recordings(path, size, mtime_ns, path_bytes)",
                   why) &&
           db.exec("CREATE INDEX recordings_read_again ON recordings(path) "
                   "WHERE error IS NOT NULL OR samples_expected IS NULL",
                   why);
}

// The steps from each schema version to the next: step i makes version i + 1.
bool schemaStep(Database& db, int from, QString& why) {
    switch (from) {
    case 0:
        return db.exec(createRecordings().c_str(), why) &&
               // Files that are not recordings, so that a rescan does not open them again.
               db.exec("CREATE TABLE IF NOT EXISTS other_files (path TEXT PRIMARY KEY, "
                       "size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL)",
                       why);
    case 1:
        return true; // the index of version 2 is made again by the next step
    case 2:
        return rebuildForExactPaths(db, why);
    case 3: {
        // Schema 4: the channels and storage of a file's samples, and every
        // channel's measurement. Rows made before keep theirs as channel 1.
        // A new catalogue's first steps made `recordings` with them already.
        const std::vector<std::string> there = columnsOf(db.handle(), "main", "recordings");
        for (const std::size_t added : {CHANNELS_COLUMN, SAMPLE_FORMAT_COLUMN})
            if (!has(there, COLUMNS[added].name) &&
                !db.exec((std::string("ALTER TABLE recordings ADD COLUMN ") +
                          quoted(COLUMNS[added].name) + ' ' + COLUMNS[added].sqlType)
                             .c_str(),
                         why))
                return false;
        return db.exec(createChannels().c_str(), why) &&
               db.exec("CREATE UNIQUE INDEX IF NOT EXISTS channels_key ON "
                       "channels(coalesce(path_bytes, path), "
                       "channel)",
                       why) &&
               db.exec(("INSERT OR IGNORE INTO channels (path, path_bytes, channel, " +
                        measuredList() + ") " + channelOneOf("recordings"))
                           .c_str(),
                       why);
    }
    case 4:
        // Schema 5: the verdicts of checks, a file's latest found by its key
        // and read from the index alone (which holds what the key is made of).
        return db.exec(createChecks().c_str(), why) &&
               db.exec("CREATE INDEX IF NOT EXISTS checks_latest ON "
                       "checks(coalesce(path_bytes, path), checked_at, verdict, path, path_bytes)",
                       why);
    }
    why = QStringLiteral("no step from schema version %1").arg(from);
    return false;
}

// kelvane_valid_text(x): x as valid UTF-8 (see validText); NULL stays NULL.
void validTextFunction(sqlite3_context* context, int, sqlite3_value** values) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    if (!bytes) {
        sqlite3_result_null(context);
        return;
    }
    const std::string text =
        validText({bytes, static_cast<std::size_t>(sqlite3_value_bytes(values[0]))});
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int userVersion(sqlite3* db, const char* schema = "main") {
    Statement get(db, std::string("PRAGMA ") + schema + ".user_version");
    return get.ok() && get.step() == SQLITE_ROW ? static_cast<int>(get.integer(0)) : -1;
}

// The columns of COLUMNS as a SELECT over `schema`.recordings gives them,
// whichever schema made it: one of before version 3 holds names that are not
// UTF-8 as they are (mended here) and no count of announced samples (NULL).
std::string currentColumns(sqlite3* db, const char* schema) {
    const std::vector<std::string> there = columnsOf(db, schema, "recordings");
    const bool exact = has(there, "path_bytes");
    std::string list;
    for (const Column& column : COLUMNS) {
        const std::string name = quoted(column.name);
        std::string value = has(there, column.name) ? name : "NULL";
        const std::string_view n = column.name;
        if (!exact && (n == "path" || n == "folder" || n == "name"))
            value = "kelvane_valid_text(" + name + ")";
        else if (!exact && n == "path_bytes")
            value =
                "CASE WHEN kelvane_valid_text(path) IS path THEN NULL ELSE CAST(path AS BLOB) END";
        list += (list.empty() ? "" : ", ") + value + " AS " + name;
    }
    return list;
}

std::string currentOtherFiles(sqlite3* db, const char* schema) {
    if (has(columnsOf(db, schema, "other_files"), "path_bytes"))
        return "path, size, mtime_ns, path_bytes";
    return "kelvane_valid_text(path) AS path, size, mtime_ns, CASE WHEN kelvane_valid_text(path) "
           "IS path THEN NULL ELSE CAST(path AS BLOB) END AS path_bytes";
}

// The rows of `schema`.channels as this schema has them: one made before
// schema 4 holds none, and its rows' measurements are channel 1's.
std::string channelsOf(sqlite3* db, const char* schema) {
    if (!columnsOf(db, schema, "channels").empty())
        return "SELECT path, path_bytes, channel, " + measuredList() + " FROM " + schema +
               ".channels";
    return channelOneOf("(SELECT " + currentColumns(db, schema) + " FROM " + schema +
                        ".recordings)");
}

} // namespace

void bindPathKey(Statement& statement, int index, const std::string& bytes) {
    if (validText(bytes) == bytes)
        statement.bindText(index, bytes);
    else
        statement.bind(index, Cell{Cell::Blob, 0, 0, bytes});
}

QString lastError(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

QString defaultDatabasePath() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = data + QStringLiteral("/kelvane");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/catalog.sqlite");
}

std::unique_ptr<Database> Database::open(const std::string& file, QString& why, bool readOnly) {
    if (!readOnly && markedReadOnly(file)) {
        why = QStringLiteral("it or its folder is marked read-only");
        return nullptr;
    }
    sqlite3* db = nullptr;
    // Named by a URI, as the shards a merge attaches only to read must be: one
    // read only is then never written, whoever runs this.
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const std::string name = readOnly ? readOnlyUri(file) : uriOf(file, "rwc");
    const int rc =
        sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<Database> opened(new Database(db, file));
    if (rc != SQLITE_OK) {
        why = db ? lastError(db) : QStringLiteral("out of memory");
        return nullptr;
    }
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_create_function_v2(db, "kelvane_valid_text", 1,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               validTextFunction, nullptr, nullptr, nullptr);
    if (readOnly) {
        const int version = userVersion(db);
        if (version < 0) {
            why = lastError(db);
            return nullptr;
        }
        if (version > SCHEMA_VERSION) {
            why = QStringLiteral("made by a newer Kelvane (schema version %1)").arg(version);
            return nullptr;
        }
        if (version == 0) {
            why = QStringLiteral("not a catalogue of recordings");
            return nullptr;
        }
        // An older schema holds the same rows: read through a view of them as
        // this schema has them, which stands before the table of that name.
        if (version < SCHEMA_VERSION &&
            !opened->exec(("CREATE TEMP VIEW recordings AS SELECT " + currentColumns(db, "main") +
                           " FROM main.recordings")
                              .c_str(),
                          why))
            return nullptr;
        if (version < SCHEMA_VERSION &&
            !opened->exec(("CREATE TEMP VIEW channels AS " + channelsOf(db, "main")).c_str(), why))
            return nullptr;
        // Nor was any file checked: an empty table stands for theirs.
        if (columnsOf(db, "main", "checks").empty() &&
            !opened->exec(createChecks("TEMP ").c_str(), why))
            return nullptr;
        return opened;
    }
    // Another program's database, chosen by mistake, is left as it is: tables
    // without a schema version of ours. A new or empty file has neither. Both are
    // read in one statement, one snapshot: another run may be making the schema.
    {
        Statement schema(db, "SELECT (SELECT user_version FROM pragma_user_version), "
                             "(SELECT count(*) FROM sqlite_master)");
        if (!schema.ok() || schema.step() != SQLITE_ROW) {
            why = lastError(db);
            return nullptr;
        }
        if (schema.integer(0) == 0 && schema.integer(1) > 0) {
            why = QStringLiteral("not a catalogue of recordings");
            return nullptr;
        }
    }
    // WAL: readers go on while a run writes, and a killed run's transaction
    // simply never happened. NORMAL syncs each checkpoint, enough for a kill.
    // A new file's first change of journal may meet another run making the same
    // change: SQLite then answers "busy" at once rather than wait (it could
    // deadlock), so the change is tried again for as long as a lock is waited for.
    for (int waited = 0;; waited += 20) {
        const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            break;
        if ((rc & 0xff) != SQLITE_BUSY || waited >= BUSY_TIMEOUT_MS) {
            why = lastError(db);
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Checkpoints of about a megabyte: a run copies its rows into the file a
    // little at a time while its workers go on reading, rather than all of
    // them at the end, on closing, with nothing else going on.
    opened->writable_ = true;
    if (!opened->exec("PRAGMA synchronous=NORMAL", why) ||
        !opened->exec("PRAGMA wal_autocheckpoint=256", why) || !opened->upgrade(why))
        return nullptr;
    return opened;
}

Database::~Database() {
    if (writable_)
        leaveForReaders(db_);
    sqlite3_close_v2(db_);
}

bool Database::exec(const char* sql, QString& why) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    why = QString::fromUtf8(message ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return false;
}

bool Database::upgrade(QString& why) {
    int version = userVersion(db_);
    if (version == SCHEMA_VERSION)
        return true;
    if (version > SCHEMA_VERSION) {
        why = QStringLiteral("made by a newer Kelvane (schema version %1)").arg(version);
        return false;
    }
    // Under the write lock, so that two runs do not both upgrade.
    if (!exec("BEGIN IMMEDIATE", why))
        return false;
    version = userVersion(db_);
    bool ok = version >= 0 && version <= SCHEMA_VERSION;
    for (; ok && version < SCHEMA_VERSION; ++version)
        ok = schemaStep(*this, version, why);
    if (ok)
        ok = exec(("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION)).c_str(), why);
    QString ignored;
    if (!ok || !exec("COMMIT", why)) {
        exec("ROLLBACK", ignored);
        return false;
    }
    return true;
}

bool Database::stamps(const std::vector<std::string>& roots,
                      std::unordered_map<std::string, Stamp>& out, QString& why) {
    // A root's own path, and those under it: from "root/" up to "root0", the
    // character after '/'; the index of path serves both. A name that is not
    // UTF-8 is looked for by its text (U+FFFD for what is not a character) and
    // then known by its bytes.
    for (const char* table : {"recordings", "other_files"}) {
        Statement select(db_, std::string("SELECT path, size, mtime_ns, path_bytes FROM ") + table +
                                  " WHERE path = ?1 OR (path >= ?2 AND path < ?3)");
        if (!select.ok()) {
            why = lastError(db_);
            return false;
        }
        const bool recording = std::string_view(table) == "recordings";
        for (const std::string& root : roots) {
            const std::string text = validText(root);
            const std::string base = text == "/" ? "" : text;
            select.bindText(1, text);
            select.bindText(2, base + '/');
            select.bindText(3, base + '0');
            int rc;
            while ((rc = select.step()) == SQLITE_ROW) {
                std::string path = select.isNull(3) ? select.text(0) : select.text(3);
                if (path == root || isUnder(path, root))
                    out[std::move(path)] = {select.integer(1), select.integer(2), recording};
            }
            if (rc != SQLITE_DONE) {
                why = lastError(db_);
                return false;
            }
            select.reset();
        }
    }
    // Rows read again whatever their stamp: recordings that could not be read
    // (to say so again, or read them now) and rows of an older schema that do
    // not hold the samples announced.
    Statement again(db_,
                    std::string("SELECT ") + PATH_KEY +
                        " FROM recordings WHERE error IS NOT NULL OR samples_expected IS NULL");
    int rc;
    while (again.ok() && (rc = again.step()) == SQLITE_ROW)
        if (const auto it = out.find(again.text(0)); it != out.end())
            it->second.readAgain = true;
    if (!again.ok() || rc != SQLITE_DONE) {
        why = lastError(db_);
        return false;
    }
    return true;
}

bool Database::write(const std::vector<Row>& rows, const std::vector<std::string>& gone,
                     QString& why) {
    if (rows.empty() && gone.empty())
        return true;
    std::string params;
    for (std::size_t i = 1; i <= COLUMNS.size(); ++i)
        params += (i > 1 ? ", ?" : "?") + std::to_string(i);
    // IMMEDIATE: the write lock is taken (or waited for) at once, so that two
    // runs never both hold a read lock and want to write.
    if (!exec("BEGIN IMMEDIATE", why))
        return false;
    Statement put(db_, "INSERT OR REPLACE INTO recordings (" + columnList() + ") VALUES (" +
                           params + ")");
    Statement putOther(db_, "INSERT OR REPLACE INTO other_files (path, size, mtime_ns, "
                            "path_bytes) VALUES (?1, ?2, ?3, ?4)");
    Statement dropRecording(db_, std::string("DELETE FROM recordings WHERE ") + PATH_KEY + " = ?1");
    Statement dropOther(db_, std::string("DELETE FROM other_files WHERE ") + PATH_KEY + " = ?1");
    std::string channelParams;
    for (std::size_t i = 4; i < 4 + MEASURED_END - MEASURED_FIRST; ++i)
        channelParams += ", ?" + std::to_string(i);
    Statement putChannel(db_, "INSERT OR REPLACE INTO channels (path, path_bytes, channel, " +
                                  measuredList() + ") VALUES (?1, ?2, ?3" + channelParams + ")");
    Statement dropChannels(db_, std::string("DELETE FROM channels WHERE ") + PATH_KEY + " = ?1");
    bool ok = put.ok() && putOther.ok() && dropRecording.ok() && dropOther.ok() &&
              putChannel.ok() && dropChannels.ok();
    auto run = [&ok](Statement& statement) {
        ok = ok && statement.step() == SQLITE_DONE;
        statement.reset();
    };
    for (const Row& row : rows) {
        if (!ok)
            break;
        const Cell& exact = row.cells[PATH_BYTES_COLUMN];
        const std::string& path = exact.type == Cell::Null ? row.cells[0].bytes : exact.bytes;
        // A file's channels go with its row: those it had are replaced.
        bindPathKey(dropChannels, 1, path);
        run(dropChannels);
        if (row.recording) {
            for (std::size_t i = 0; i < COLUMNS.size(); ++i)
                put.bind(static_cast<int>(i + 1), row.cells[i]);
            run(put);
            bindPathKey(dropOther, 1, path);
            run(dropOther);
            for (std::size_t c = 0; ok && c < row.channels.size(); ++c) {
                putChannel.bind(1, row.cells[0]);
                putChannel.bind(2, exact);
                putChannel.bindInt(3, static_cast<std::int64_t>(c + 1));
                for (std::size_t i = 0; i < row.channels[c].size(); ++i)
                    putChannel.bind(static_cast<int>(i + 4), row.channels[c][i]);
                run(putChannel);
            }
        } else {
            putOther.bind(1, row.cells[0]);
            putOther.bindInt(2, row.cells[3].integer);
            putOther.bindInt(3, row.cells[4].integer);
            putOther.bind(4, exact);
            run(putOther);
            bindPathKey(dropRecording, 1, path);
            run(dropRecording);
        }
    }
    for (const std::string& path : gone) {
        if (!ok)
            break;
        bindPathKey(dropRecording, 1, path);
        run(dropRecording);
        bindPathKey(dropOther, 1, path);
        run(dropOther);
        bindPathKey(dropChannels, 1, path);
        run(dropChannels);
    }
    if (!ok)
        why = lastError(db_);
    QString ignored;
    if (!ok || !exec("COMMIT", why)) {
        exec("ROLLBACK", ignored);
        return false;
    }
    return true;
}

bool Database::merge(const std::string& shard, std::int64_t& added, std::int64_t& updated,
                     std::int64_t& removed, std::int64_t& unchanged, std::int64_t& unreadable,
                     QString& why) {
    const QString named = QString::fromStdString(shard) + QStringLiteral(": ");
    if (access(shard.c_str(), F_OK) != 0) {
        why = named + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    {
        // The shard is only read, whatever its schema's version: one made by an
        // older program holds the same rows and is left as it is.
        const auto opened = Database::open(shard, why, true);
        if (!opened) {
            why = named + why;
            return false;
        }
    }
    Statement attach(db_, "ATTACH DATABASE ?1 AS shard");
    attach.bindText(1, readOnlyUri(shard));
    if (attach.step() != SQLITE_DONE) {
        why = named + lastError(db_);
        return false;
    }
    // The shard's rows as this schema has them, each with its key.
    const std::string key = std::string(", ") + PATH_KEY + " AS key";
    bool ok = exec(("CREATE TEMP VIEW shard_recordings AS SELECT * " + key + " FROM (SELECT " +
                    currentColumns(db_, "shard") + " FROM shard.recordings)")
                       .c_str(),
                   why) &&
              exec(("CREATE TEMP VIEW shard_other_files AS SELECT * " + key + " FROM (SELECT " +
                    currentOtherFiles(db_, "shard") + " FROM shard.other_files)")
                       .c_str(),
                   why) &&
              exec(("CREATE TEMP VIEW shard_channels AS SELECT * " + key + " FROM (" +
                    channelsOf(db_, "shard") + ")")
                       .c_str(),
                   why) &&
              exec("BEGIN IMMEDIATE", why);
    auto count = [&](const std::string& sql, std::int64_t& into) {
        Statement statement(db_, sql);
        ok = ok && statement.ok() && statement.step() == SQLITE_ROW;
        if (ok)
            into += statement.integer(0);
    };
    const std::string mainKey = std::string("coalesce(m.path_bytes, m.path)");
    // The newest row of a path wins across both tables: a file that became a
    // recording, or stopped being one, is in one table only.
    ok = ok && exec("DELETE FROM main.recordings WHERE EXISTS (SELECT 1 FROM shard_other_files s "
                    "WHERE s.key = coalesce(recordings.path_bytes, recordings.path) AND "
                    "s.mtime_ns > recordings.mtime_ns)",
                    why);
    if (ok)
        removed += sqlite3_changes64(db_);
    ok = ok && exec("DELETE FROM main.other_files WHERE EXISTS (SELECT 1 FROM shard_recordings s "
                    "WHERE s.key = coalesce(other_files.path_bytes, other_files.path) AND "
                    "s.mtime_ns > other_files.mtime_ns)",
                    why);
    // What the shard brings, counted as a scan counts it: a recording that
    // could not be read is unreadable; one a newer file that is no recording
    // has replaced is not counted.
    const std::string fresh = "FROM shard_recordings s WHERE NOT EXISTS (SELECT 1 FROM "
                              "main.recordings m WHERE " +
                              mainKey +
                              " = s.key) AND NOT EXISTS (SELECT 1 FROM main.other_files m WHERE " +
                              mainKey + " = s.key)";
    const std::string known =
        "FROM shard_recordings s JOIN main.recordings m ON " + mainKey + " = s.key WHERE ";
    count("SELECT count(*) " + fresh + " AND s.error IS NULL", added);
    count("SELECT count(*) " + fresh + " AND s.error IS NOT NULL", unreadable);
    count("SELECT count(*) " + known + "s.mtime_ns > m.mtime_ns AND s.error IS NULL", updated);
    count("SELECT count(*) " + known + "s.mtime_ns > m.mtime_ns AND s.error IS NOT NULL",
          unreadable);
    count("SELECT count(*) " + known + "s.mtime_ns <= m.mtime_ns", unchanged);
    std::string update;
    for (std::size_t i = 1; i < COLUMNS.size(); ++i)
        update += std::string(i > 1 ? ", " : "") + quoted(COLUMNS[i].name) + " = excluded." +
                  quoted(COLUMNS[i].name);
    // The channels of the rows the shard brings replace those there were.
    const std::string brought =
        "SELECT s.key FROM shard_recordings s WHERE NOT EXISTS (SELECT 1 FROM main.other_files m "
        "WHERE " +
        mainKey + " = s.key) AND NOT EXISTS (SELECT 1 FROM main.recordings m WHERE " + mainKey +
        " = s.key AND m.mtime_ns >= s.mtime_ns)";
    ok = ok &&
         exec(("DELETE FROM main.channels WHERE " + std::string(PATH_KEY) + " IN (" + brought + ")")
                  .c_str(),
              why);
    const std::string channelColumns = "path, path_bytes, channel, " + measuredList();
    ok = ok && exec(("INSERT OR REPLACE INTO main.channels (" + channelColumns + ") SELECT " +
                     channelColumns + " FROM shard_channels WHERE key IN (" + brought + ")")
                        .c_str(),
                    why);
    const std::string upsert =
        "INSERT INTO main.recordings (" + columnList() + ") SELECT " + columnList() +
        " FROM shard_recordings s WHERE NOT EXISTS (SELECT 1 FROM main.other_files m WHERE " +
        mainKey + " = s.key) ON CONFLICT(" + PATH_KEY + ") DO UPDATE SET path = excluded.path, " +
        update + " WHERE excluded.mtime_ns > recordings.mtime_ns";
    ok = ok && exec(upsert.c_str(), why);
    ok = ok && exec(("INSERT INTO main.other_files (path, size, mtime_ns, path_bytes) SELECT "
                     "path, size, mtime_ns, path_bytes FROM shard_other_files s WHERE NOT EXISTS "
                     "(SELECT 1 FROM main.recordings m WHERE " +
                     mainKey + " = s.key) ON CONFLICT(" + PATH_KEY +
                     ") DO UPDATE SET path = excluded.path, size = excluded.size, "
                     "mtime_ns = excluded.mtime_ns WHERE excluded.mtime_ns > other_files.mtime_ns")
                        .c_str(),
                    why);
    // Nor do the channels of rows the shard removed stay.
    ok = ok && exec(("DELETE FROM main.channels WHERE NOT EXISTS (SELECT 1 FROM main.recordings m "
                     "WHERE " +
                     mainKey + " = coalesce(channels.path_bytes, channels.path))")
                        .c_str(),
                    why);
    // The shard's checks join these (one of an older schema holds none); a
    // shard merged again adds none twice.
    const std::string checkColumns = "path, path_bytes, check_name, verdict, failed, checked_at";
    if (!columnsOf(db_, "shard", "checks").empty())
        ok = ok && exec(("INSERT INTO main.checks (" + checkColumns + ") SELECT " + checkColumns +
                         " FROM shard.checks s WHERE NOT EXISTS (SELECT 1 FROM main.checks m "
                         "WHERE " +
                         mainKey +
                         " = coalesce(s.path_bytes, s.path) AND m.checked_at = s.checked_at AND "
                         "m.check_name = s.check_name)")
                            .c_str(),
                        why);
    if (ok && !exec("COMMIT", why))
        ok = false;
    QString ignored;
    if (!ok) {
        if (why.isEmpty())
            why = lastError(db_);
        why = named + why;
        exec("ROLLBACK", ignored);
    }
    exec("DROP VIEW IF EXISTS temp.shard_recordings", ignored);
    exec("DROP VIEW IF EXISTS temp.shard_other_files", ignored);
    exec("DROP VIEW IF EXISTS temp.shard_channels", ignored);
    exec("DETACH DATABASE shard", ignored);
    return ok;
}

Statement::Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK)
        stmt_ = nullptr;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

void Statement::bind(int index, const Cell& cell) {
    switch (cell.type) {
    case Cell::Null:
        sqlite3_bind_null(stmt_, index);
        break;
    case Cell::Integer:
        sqlite3_bind_int64(stmt_, index, cell.integer);
        break;
    case Cell::Real:
        sqlite3_bind_double(stmt_, index, cell.real);
        break;
    case Cell::Text:
        bindText(index, cell.bytes);
        break;
    case Cell::Blob:
        sqlite3_bind_blob64(stmt_, index, cell.bytes.data(), cell.bytes.size(), SQLITE_TRANSIENT);
        break;
    }
}

void Statement::bindText(int index, std::string_view text) {
    sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bindInt(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
}

void Statement::bindReal(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
}

int Statement::step() {
    return sqlite3_step(stmt_);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::string Statement::text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

} // namespace kelvane::catalog
