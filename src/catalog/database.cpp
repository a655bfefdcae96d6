#include "catalog/database.h"

#include <QDir>
#include <QStandardPaths>

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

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

std::string createRecordings() {
    std::string sql = "CREATE TABLE IF NOT EXISTS recordings (";
    for (std::size_t i = 0; i < COLUMNS.size(); ++i) {
        if (i > 0)
            sql += ", ";
        sql += quoted(COLUMNS[i].name) + ' ' + COLUMNS[i].sqlType;
    }
    return sql + ")";
}

// The steps from each schema version to the next: step i makes version i + 1.
bool schemaStep(Database& db, int from, QString& why) {
    switch (from) {
    case 0:
        return db.exec(createRecordings().c_str(), why) &&
               db.exec("CREATE INDEX IF NOT EXISTS recordings_serial ON recordings(serial)", why) &&
               db.exec("CREATE INDEX IF NOT EXISTS recordings_folder ON recordings(folder)", why) &&
               db.exec("CREATE INDEX IF NOT EXISTS recordings_name ON recordings(name)", why) &&
               db.exec("CREATE INDEX IF NOT EXISTS recordings_mtime ON recordings(mtime_ns)",
                       why) &&
               db.exec("CREATE INDEX IF NOT EXISTS recordings_rms_value ON recordings(rms_value)",
                       why) &&
               db.exec("CREATE INDEX IF NOT EXISTS recordings_duration ON recordings(duration_s)",
                       why) &&
               // Files that are not recordings, so that a rescan does not open them again.
               db.exec("CREATE TABLE IF NOT EXISTS other_files (path TEXT PRIMARY KEY, "
                       "size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL)",
                       why);
    case 1:
        // A rescan reads every row's path, size and time: from this index alone,
        // not from the rows with their envelopes.
        return db.exec("CREATE INDEX IF NOT EXISTS recordings_stamp ON "
                       "recordings(path, size, mtime_ns)",
                       why);
    }
    why = QStringLiteral("no step from schema version %1").arg(from);
    return false;
}

int userVersion(sqlite3* db, const char* schema = "main") {
    Statement get(db, std::string("PRAGMA ") + schema + ".user_version");
    return get.ok() && get.step() == SQLITE_ROW ? static_cast<int>(get.integer(0)) : -1;
}

// `file` as an SQLite URI opening it in `mode` ("ro": only to read, "rwc"): every
// byte but the unreserved ones and '/' escaped, so that no name is taken for a
// parameter.
std::string uriOf(const std::string& file, const char* mode) {
    std::string path = file;
    if (path.empty() || path.front() != '/') {
        char* here = getcwd(nullptr, 0);
        path = std::string(here ? here : ".") + '/' + path;
        std::free(here);
    }
    static const char* const HEX = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::strchr("/-._~", c))
            uri += c;
        else
            uri += {'%', HEX[byte >> 4], HEX[byte & 0xF]};
    }
    return uri + "?mode=" + mode;
}

// Whether the permission bits of `st` let anyone write. A file marked read-only
// is left so even by a user the system would let write it (root).
bool marksWritable(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

} // namespace

QString lastError(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

QString defaultDatabasePath() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = data + QStringLiteral("/kelvane");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/catalog.sqlite");
}

namespace {

std::string folderOf(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

// Whether `file` or its folder (where its journal goes) is marked read-only:
// no write permission for anyone. No run writes such a catalogue, whoever runs
// it, so it is read as it lies.
bool markedReadOnly(const std::string& file) {
    struct stat st {};
    return (stat(folderOf(file).c_str(), &st) == 0 && !marksWritable(st)) ||
           (stat(file.c_str(), &st) == 0 && !marksWritable(st));
}

} // namespace

bool mayWrite(const std::string& file) {
    if (markedReadOnly(file) || access(folderOf(file).c_str(), W_OK) != 0)
        return false;
    return access(file.c_str(), W_OK) == 0 || errno == ENOENT; // made there
}

namespace {

// The address a catalogue is read by without being written. One marked
// read-only is read as it lies ("immutable"): SQLite then makes no journal
// files beside it, which a folder that may not be written could not hold and
// which root would leave there; no run writes it meanwhile. A journal that a
// killed run left with rows in it is read through, where its folder lets the
// shared-memory file be made. Any other catalogue is read as usual, so that a
// run writing it at the same time is seen.
std::string readOnlyUri(const std::string& file) {
    std::string uri = uriOf(file, "ro");
    struct stat st {};
    const bool journalHoldsRows = stat((file + "-wal").c_str(), &st) == 0 && st.st_size > 0;
    if (!journalHoldsRows && markedReadOnly(file))
        uri += "&immutable=1";
    return uri;
}

} // namespace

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
        // Every older schema holds the same rows; what a newer one adds (an
        // index) only speeds up a rescan, which a catalogue read only never runs.
        if (version == 0) {
            why = QStringLiteral("not a catalogue of recordings");
            return nullptr;
        }
        return opened;
    }
    // Another program's database, chosen by mistake, is left as it is: tables
    // without a schema version of ours. A new or empty file has neither.
    if (userVersion(db) == 0) {
        Statement tables(db, "SELECT count(*) FROM sqlite_master");
        if (!tables.ok() || tables.step() != SQLITE_ROW) {
            why = lastError(db);
            return nullptr;
        }
        if (tables.integer(0) > 0) {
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
    if (!opened->exec("PRAGMA synchronous=NORMAL", why) ||
        !opened->exec("PRAGMA wal_autocheckpoint=256", why) || !opened->upgrade(why))
        return nullptr;
    return opened;
}

Database::~Database() {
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
    // character after '/'; the unique index on path serves both.
    for (const char* table : {"recordings", "other_files"}) {
        Statement select(db_, std::string("SELECT path, size, mtime_ns FROM ") + table +
                                  " WHERE path = ?1 OR (path >= ?2 AND path < ?3)");
        if (!select.ok()) {
            why = lastError(db_);
            return false;
        }
        const bool recording = std::string_view(table) == "recordings";
        for (const std::string& root : roots) {
            const std::string base = root == "/" ? "" : root;
            select.bindText(1, root);
            select.bindText(2, base + '/');
            select.bindText(3, base + '0');
            int rc;
            while ((rc = select.step()) == SQLITE_ROW)
                out[select.text(0)] = {select.integer(1), select.integer(2), recording};
            if (rc != SQLITE_DONE) {
                why = lastError(db_);
                return false;
            }
            select.reset();
        }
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
    Statement putOther(
        db_, "INSERT OR REPLACE INTO other_files (path, size, mtime_ns) VALUES (?1, ?2, ?3)");
    Statement dropRecording(db_, "DELETE FROM recordings WHERE path = ?1");
    Statement dropOther(db_, "DELETE FROM other_files WHERE path = ?1");
    bool ok = put.ok() && putOther.ok() && dropRecording.ok() && dropOther.ok();
    auto run = [&ok](Statement& statement) {
        ok = ok && statement.step() == SQLITE_DONE;
        statement.reset();
    };
    for (const Row& row : rows) {
        if (!ok)
            break;
        const std::string& path = row.cells[0].bytes;
        if (row.recording) {
            for (std::size_t i = 0; i < COLUMNS.size(); ++i)
                put.bind(static_cast<int>(i + 1), row.cells[i]);
            run(put);
            dropOther.bindText(1, path);
            run(dropOther);
        } else {
            putOther.bindText(1, path);
            putOther.bindInt(2, row.cells[3].integer);
            putOther.bindInt(3, row.cells[4].integer);
            run(putOther);
            dropRecording.bindText(1, path);
            run(dropRecording);
        }
    }
    for (const std::string& path : gone) {
        if (!ok)
            break;
        dropRecording.bindText(1, path);
        run(dropRecording);
        dropOther.bindText(1, path);
        run(dropOther);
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
                     std::int64_t& unchanged, QString& why) {
    if (access(shard.c_str(), F_OK) != 0) {
        why = QString::fromStdString(shard) + QStringLiteral(": ") +
              QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    {
        // The shard is only read, whatever its schema's version: one made by an
        // older program holds the same rows and is left as it is.
        const auto opened = Database::open(shard, why, true);
        if (!opened) {
            why = QString::fromStdString(shard) + QStringLiteral(": ") + why;
            return false;
        }
    }
    Statement attach(db_, "ATTACH DATABASE ?1 AS shard");
    attach.bindText(1, readOnlyUri(shard));
    if (attach.step() != SQLITE_DONE) {
        why = QString::fromStdString(shard) + QStringLiteral(": ") + lastError(db_);
        return false;
    }
    bool ok = exec("BEGIN IMMEDIATE", why);
    auto count = [&](const char* sql, std::int64_t& into) {
        Statement statement(db_, sql);
        ok = ok && statement.ok() && statement.step() == SQLITE_ROW;
        if (ok)
            into += statement.integer(0);
    };
    count("SELECT count(*) FROM shard.recordings s WHERE NOT EXISTS "
          "(SELECT 1 FROM main.recordings m WHERE m.path = s.path)",
          added);
    count("SELECT count(*) FROM shard.recordings s JOIN main.recordings m ON m.path = s.path "
          "WHERE s.mtime_ns > m.mtime_ns",
          updated);
    count("SELECT count(*) FROM shard.recordings s JOIN main.recordings m ON m.path = s.path "
          "WHERE s.mtime_ns <= m.mtime_ns",
          unchanged);
    std::string update;
    for (std::size_t i = 1; i < COLUMNS.size(); ++i)
        update += std::string(i > 1 ? ", " : "") + quoted(COLUMNS[i].name) + " = excluded." +
                  quoted(COLUMNS[i].name);
    // The newest row of a path wins across both tables: a file that became a
    // recording, or stopped being one, is in one table only.
    ok = ok && exec("DELETE FROM main.recordings WHERE EXISTS (SELECT 1 FROM shard.other_files s "
                    "WHERE s.path = recordings.path AND s.mtime_ns > recordings.mtime_ns)",
                    why);
    ok = ok && exec("DELETE FROM main.other_files WHERE EXISTS (SELECT 1 FROM shard.recordings s "
                    "WHERE s.path = other_files.path AND s.mtime_ns > other_files.mtime_ns)",
                    why);
    const std::string upsert =
        "INSERT INTO main.recordings (" + columnList() + ") SELECT " + columnList() +
        " FROM shard.recordings s WHERE NOT EXISTS (SELECT 1 FROM main.other_files o "
        "WHERE o.path = s.path) ON CONFLICT(path) DO UPDATE SET " +
        update + " WHERE excluded.mtime_ns > recordings.mtime_ns";
    ok = ok && exec(upsert.c_str(), why);
    ok = ok && exec("INSERT INTO main.other_files SELECT * FROM shard.other_files s WHERE NOT "
                    "EXISTS (SELECT 1 FROM main.recordings m WHERE m.path = s.path) "
                    "ON CONFLICT(path) DO UPDATE SET size = excluded.size, "
                    "mtime_ns = excluded.mtime_ns WHERE excluded.mtime_ns > other_files.mtime_ns",
                    why);
    if (ok && !exec("COMMIT", why))
        ok = false;
    QString ignored;
    if (!ok) {
        if (why.isEmpty())
            why = lastError(db_);
        exec("ROLLBACK", ignored);
    }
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
