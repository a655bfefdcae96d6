#include "cli/catalog_command.h"

#include "catalog/scan.h"
#include "platform/file_names.h"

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
            if (!db->merge(shard, counts.added, counts.updated, counts.unchanged, why)) {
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
