/*
 * Runs the catalogue command in one of three ways: scanning paths into a database, merging other
 * databases into it, or printing the paths a filter selects. runCatalogCommand checks which
 * options go together, then passes on to runSelect, or gathers the inputs for runCatalog, which
 * does both scans and merges. Errors and progress go to the error stream, the counts or the
 * selected paths to the output. CATALOG_COMMAND at the end ties the name, help and options to
 * runCatalogCommand.
 */
#include "cli/catalog_command.h"

#include "catalog/filter.h"
#include "catalog/query.h"
#include "catalog/scan.h"
#include "cli/command.h"
#include "cli/progress.h"
#include "platform/file_names.h"

#include <QCoreApplication>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::cli {

// Opens the catalogue, merges or scans, and prints the counts. Returns 0 when all went well and 1
// when the catalogue could not be opened or written, or something was reported as unreadable.
int runCatalog(const platform::InputNames& inputs, const CatalogOptions& options, StdStream& out,
               StdStream& err) {
    const QString dbName = options.db.isEmpty() ? catalog::defaultDatabasePath() : options.db;
    const std::string dbFile = platform::encodeName(dbName).toStdString();
    QString why;
    const auto db = catalog::Database::open(dbFile, why);
    if (!db) {
        err.putText(platform::displayText(dbName + QStringLiteral(": ") + why) + '\n');
        return 1;
    }
    // Kept as bytes, not decoded text, so that a name that is not UTF-8 still finds its file.
    std::vector<std::string> paths;
    paths.reserve(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        paths.emplace_back(inputs.bytes(i));

    catalog::ScanCounts counts;
    bool ok = true;
    // The progress line, made once the number of files to read is known.
    std::optional<Progress> progress;
    // The progress line is cleared first, so that the message does not run into it.
    auto report = [&err, &progress](const std::string& line) {
        if (progress)
            progress->clear();
        err.putText(line);
    };
    if (options.merge) {
        // The number of steps is known at once here: one a catalogue.
        progress.emplace(err, static_cast<int>(paths.size()), options.progress);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // The same counts go to each merge. One that fails makes the exit status 1, but the
            // rest are still merged.
            if (!db->merge(paths[i], counts.added, counts.updated, counts.removed, counts.unchanged,
                           counts.unreadable, why)) {
                report(platform::displayText(why) + '\n');
                ok = false;
            }
            progress->update(static_cast<int>(i + 1));
        }
    } else {
        catalog::ScanOptions scanOptions;
        scanOptions.jobs = options.jobs;
        // Set by any report from the scan, including a root that is missing and has no rows, and
        // turned into exit status 1 below.
        bool unreadable = false;
        scanOptions.report = [&report, &unreadable](const std::string& line) {
            report(platform::displayText(platform::decodeName(line)) + '\n');
            unreadable = true;
        };
        scanOptions.progress = [&](const catalog::ScanProgress& p) {
            // scan calls this after a transaction, when the total is settled; a scan that reads
            // nothing shows no progress line.
            if (!progress)
                progress.emplace(err, static_cast<int>(std::min<std::int64_t>(p.total, INT_MAX)),
                                 options.progress);
            // Clamped because the counts are 64-bit and Progress is given an int.
            progress->update(static_cast<int>(std::min<std::int64_t>(p.done, INT_MAX)));
        };
        if (!catalog::scan(*db, paths, scanOptions, counts, why)) {
            report(platform::displayText(dbName + QStringLiteral(": ") + why) + '\n');
            ok = false;
        }
        ok = ok && !unreadable;
    }
    if (progress)
        progress->clear();
    // Printed after a failure too: what was written before it stays.
    out.putText(catalog::countsLine(counts) + '\n');
    return ok ? 0 : 1;
}

} // namespace kelvane::cli

namespace kelvane::cli {

namespace {

// --select: the paths of the rows the filter selects, a line each (or each
// ended by a NUL), as the system names the files.
int runSelect(Invocation& call, const QString& db) {
    // A bad filter is refused before any database is opened.
    const catalog::Filter filter = catalog::parseFilter(call.value("select"));
    if (!filter.error.isEmpty())
        return call.usageError(QStringLiteral("--select: ") + filter.error);
    if (!call.operands.isEmpty())
        return call.usageError(QStringLiteral("--select takes no PATH"));
    const QCoreApplication app(call.argc, call.argv);
    const QString dbName = db.isEmpty() ? catalog::defaultDatabasePath() : db;
    QString why;
    const auto database =
        catalog::Database::open(platform::encodeName(dbName).toStdString(), why, true);
    std::vector<std::string> paths;
    // Without a database the filter is not run; why holds the reason in either case.
    if (!database || !catalog::selectPaths(*database, filter, paths, why))
        return call.fail(dbName + QStringLiteral(": ") + why);
    // A file name may hold a line feed but never a NUL, so NUL-ended paths can be told apart
    // whatever their names.
    const char end = call.isSet("print0") ? '\0' : '\n';
    for (const std::string& path : paths)
        call.out.putText(path + end);
    return 0;
}

int runCatalogCommand(Invocation& call) {
    CatalogOptions options;
    options.db = call.value("db");
    // An empty name would otherwise be taken for the default catalogue further on.
    if (call.isSet("db") && options.db.isEmpty())
        return call.usageError(QStringLiteral("--db needs a file name"));
    if (call.isSet("print0") && !call.isSet("select"))
        return call.usageError(QStringLiteral("--print0 goes with --select"));
    // Leaves before the inputs are gathered, as --select works from the catalogue alone.
    if (call.isSet("select")) {
        if (call.isSet("merge"))
            return call.usageError(QStringLiteral("--select and --merge do not mix"));
        return runSelect(call, options.db);
    }
    options.jobs = call.jobs;
    options.merge = call.isSet("merge");
    options.progress = call.showsProgress();
    const QCoreApplication app(call.argc, call.argv);
    platform::InputNames inputs;
    // A status means that the command ends here with it; without one, inputs is ready for use.
    if (const auto status = call.gatherInputs(inputs))
        return *status;
    return runCatalog(inputs, options, call.out, call.err);
}

} // namespace

// A const object is local to its file unless declared extern first; this lets other files refer to
// the command.
extern const Command CATALOG_COMMAND;
// The option names must match those asked for with isSet and value above: db, merge, select and
// print0.
const Command CATALOG_COMMAND = {
    .name = "catalog",
    .summary = "keep a catalogue (SQLite) of the recordings under PATHs up to date",
    .usage = "[--db FILE] [-j N] [--files-from LIST [--null]] [--quiet] PATH...\n"
             "[--db FILE] [--quiet] --merge DB...\n"
             "[--db FILE] [--quiet] --select FILTER [--print0]",
    .description =
        "Walks the folders among the PATHs (links to folders are not followed; FIFOs, devices "
        "and sockets are not opened) and keeps one row a recording, known by its content "
        "whatever its name, in the table recordings: where the file is, its size and time, its "
        "header, channels and sample format, and every field of measure over the whole "
        "recording's channel 1; the table channels holds every channel's. A file whose size and "
        "modification time are unchanged is not read again; the rows of files that are gone "
        "are removed. With --merge, the PATHs are catalogues made elsewhere, folded into this "
        "one: the newest row of each path wins. A run leaves the catalogue in a rollback journal, "
        "so that anyone who may read the file reads it, from any folder; a name that is not "
        "UTF-8 is kept exactly in path_bytes. With --select, the catalogue is only read: "
        "the paths of the rows the filter FILTER selects (the archive window's filter: words, "
        "and conditions such as serial = UNIT-7 or rms_value between 0.1 and 0.5) are printed, "
        "sorted, for another command's --files-from.",
    .options = {{0, "db", "FILE", "the catalogue", "$XDG_DATA_HOME/kelvane/catalog.sqlite"},
                {0, "merge", "", "fold the catalogues DB... into the catalogue"},
                {0, "select", "FILTER", "print the paths of the rows FILTER selects"},
                {0, "print0", "", "end each path of --select with a NUL, not a line feed"}},
    .shared = SHARED_JOBS | SHARED_FILES_FROM | SHARED_QUIET,
    .output = "One line: N added, M updated, K removed, U unchanged, E unreadable (a rescan "
              "counts and names again the recordings that still cannot be read; a merge counts "
              "what it changed). What cannot be read is named on standard error; progress on "
              "standard error when it is a terminal. With --select, the paths a line each "
              "(or each ended by a NUL).",
    .exitStatus = "0 everything read and written\n1 some folder or file could not be read, or "
                  "the catalogue could not be written or read\n2 usage error",
    .examples = {"kelvane-cli catalog ~/recordings",
                 "sqlite3 ~/.local/share/kelvane/catalog.sqlite "
                 "\"SELECT path FROM recordings WHERE rms_value > 0.5\"",
                 "kelvane-cli catalog --db all.sqlite --merge shard-*.sqlite",
                 "kelvane-cli catalog --select 'serial = UNIT-7' --print0 | kelvane-cli check "
                 "--files-from - --null --limits unit7.limits"},
    .run = runCatalogCommand,
};

} // namespace kelvane::cli
