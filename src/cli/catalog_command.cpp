#include "cli/catalog_command.h"

#include "catalog/scan.h"
#include "cli/command.h"
#include "platform/file_names.h"

#include <QCoreApplication>

#include <string>
#include <vector>

namespace kelvane::cli {

int runCatalog(const InputNames& inputs, const CatalogOptions& options, StdStream& out,
               StdStream& err) {
    const QString dbName = options.db.isEmpty() ? catalog::defaultDatabasePath() : options.db;
    const std::string dbFile = platform::encodeName(dbName).toStdString();
    QString why;
    const auto db = catalog::Database::open(dbFile, why);
    if (!db) {
        err.putText(platform::displayText(dbName + QStringLiteral(": ") + why) + '\n');
        return 1;
    }
    std::vector<std::string> paths;
    paths.reserve(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        paths.emplace_back(inputs.bytes(i));

    catalog::ScanCounts counts;
    bool ok = true;
    if (options.merge) {
        for (const std::string& shard : paths) {
            if (!db->merge(shard, counts.added, counts.updated, counts.removed, counts.unchanged,
                           counts.unreadable, why)) {
                err.putText(platform::displayText(why) + '\n');
                ok = false;
            }
        }
    } else {
        catalog::ScanOptions scanOptions;
        scanOptions.jobs = options.jobs;
        bool unreadable = false;
        scanOptions.report = [&err, &unreadable](const std::string& line) {
            err.putText(platform::displayText(platform::decodeName(line)) + '\n');
            unreadable = true;
        };
        if (!catalog::scan(*db, paths, scanOptions, counts, why)) {
            err.putText(platform::displayText(dbName + QStringLiteral(": ") + why) + '\n');
            ok = false;
        }
        ok = ok && !unreadable;
    }
    out.putText(catalog::countsLine(counts) + '\n');
    return ok ? 0 : 1;
}

} // namespace kelvane::cli

namespace kelvane::cli {

namespace {

int runCatalogCommand(Invocation& call) {
    CatalogOptions options;
    options.db = call.value("db");
    if (call.isSet("db") && options.db.isEmpty())
        return call.usageError(QStringLiteral("--db needs a file name"));
    options.jobs = call.jobs;
    options.merge = call.isSet("merge");
    const QCoreApplication app(call.argc, call.argv);
    InputNames inputs;
    if (const auto status = call.gatherInputs(inputs))
        return *status;
    return runCatalog(inputs, options, call.out, call.err);
}

} // namespace

extern const Command CATALOG_COMMAND;
const Command CATALOG_COMMAND = {
    .name = "catalog",
    .summary = "keep a catalogue (SQLite) of the recordings under each PATH up to date",
    .usage = "[--db FILE] [-j N] [--files-from LIST [--null]] PATH...\n"
             "[--db FILE] --merge DB...",
    .description =
        "Walks the folders among the PATHs (links to folders are not followed; FIFOs, devices "
        "and sockets are not opened) and keeps one row a recording, known by its content "
        "whatever its name, in the table recordings: where the file is, its size and time, its "
        "header and every field of measure over the whole recording. A file whose size and "
        "modification time are unchanged is not read again; the rows of files that are gone "
        "are removed. With --merge, the PATHs are catalogues made elsewhere, folded into this "
        "one: the newest row of each path wins.",
    .options = {{0, "db", "FILE", "the catalogue", "$XDG_DATA_HOME/kelvane/catalog.sqlite"},
                {0, "merge", "", "fold the catalogues DB... into the catalogue"}},
    .shared = SHARED_JOBS | SHARED_FILES_FROM,
    .output = "One line: N added, M updated, K removed, U unchanged, E unreadable. What cannot "
              "be read is named on standard error.",
    .exitStatus = "0 everything read and written\n1 some folder or file could not be read, or "
                  "the catalogue could not be written",
    .examples = {"kelvane-cli catalog ~/recordings",
                 "sqlite3 ~/.local/share/kelvane/catalog.sqlite "
                 "\"SELECT path FROM recordings WHERE rms_value > 0.5\"",
                 "kelvane-cli catalog --db all.sqlite --merge shard-*.sqlite"},
    .run = runCatalogCommand,
};

} // namespace kelvane::cli
