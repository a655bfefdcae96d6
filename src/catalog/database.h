// The catalogue file: SQLite, in WAL mode while a run writes it and left in a
// rollback journal (which any reader can read) when the last run ends; its
// schema version in user_version, rows written in transactions of many files. Every statement binds
// its values as parameters. A run killed at any moment leaves whole rows behind; another run (or a
// window reading) may use the same file at the same time.
#pragma once

#include "catalog/row.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvane::catalog {

// The schema this program writes.
inline constexpr int SCHEMA_VERSION = 5;

// A file's size and modification time, as a row holds them.
struct Stamp {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool recording = true;  // false: a file remembered as not a recording
    bool readAgain = false; // read again whatever its stamp
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

// The catalogue of the user's recordings when none is named:
// $XDG_DATA_HOME/kelvane/catalog.sqlite (~/.local/share/...). Makes the folder.
QString defaultDatabasePath();

class Database {
public:
    // Opens (or makes) the catalogue `file`, bringing an older schema up to
    // date; nullptr with the reason in `why`. `readOnly`: opened only to read,
    // never changed nor upgraded (rows of an older schema are read as they are).
    // One marked read-only (no write permission on it or its folder for
    // anyone) is opened only to read, whoever runs this.
    static std::unique_ptr<Database> open(const std::string& file, QString& why,
                                          bool readOnly = false);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return db_; }
    const std::string& file() const { return file_; }

    // The stamps of the rows at or under `roots` (absolute, clean).
    bool stamps(const std::vector<std::string>& roots, std::unordered_map<std::string, Stamp>& out,
                QString& why);

    // In one transaction: puts `rows` with their channels (replacing those of
    // the same paths; a row that is not a recording removes the recording's row
    // and channels) and deletes the rows and channels of `gone`.
    bool write(const std::vector<Row>& rows, const std::vector<std::string>& gone, QString& why);

    // Folds the catalogue `shard` into this one, the newer row per path
    // winning with its channels, and the checks it holds added to these; adds to the counts of recordings added, replaced, removed (a
    // newer file there is none), left, and put in though unreadable. A failure
    // names the shard in `why`.
    bool merge(const std::string& shard, std::int64_t& added, std::int64_t& updated,
               std::int64_t& removed, std::int64_t& unchanged, std::int64_t& unreadable,
               QString& why);

    // Runs `sql` (no parameters); false with SQLite's reason in `why`.
    bool exec(const char* sql, QString& why);

private:
    Database(sqlite3* db, std::string file) : db_(db), file_(std::move(file)) {}
    bool upgrade(QString& why);

    sqlite3* db_;
    std::string file_;
    bool writable_ = false; // in WAL while open, left in a rollback journal
};

// A prepared statement, finalized when it goes.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    void bind(int index, const Cell& cell);
    void bindText(int index, std::string_view text);
    void bindInt(int index, std::int64_t value);
    void bindReal(int index, double value);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    void reset();
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Binds the path `bytes` (the system's) as a row's key holds it: as text when
// it is UTF-8, else as a BLOB; to compare with PATH_KEY.
void bindPathKey(Statement& statement, int index, const std::string& bytes);

// SQLite's message for the last failure on `db`.
QString lastError(sqlite3* db);

} // namespace kelvane::catalog
