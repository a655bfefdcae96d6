// Brings the catalogue up to date with folders and files: new and changed
// recordings are read and measured on worker threads, unchanged ones (same
// size and modification time) are not opened, gone ones lose their rows.
#pragma once

#include "catalog/database.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvane::catalog {

struct ScanCounts {
    std::int64_t added = 0, updated = 0, removed = 0, unchanged = 0, unreadable = 0;
};

// "N added, M updated, K removed, U unchanged, E unreadable"
std::string countsLine(const ScanCounts& counts);

struct ScanProgress {
    std::int64_t done = 0;  // files read so far
    std::int64_t total = 0; // files to read (known once the walk is over)
};

struct ScanOptions {
    int jobs = 0;        // worker threads; 0: one a core
    int batchRows = 250; // rows a transaction at most (the workers read as many ahead)
    int batchMs = 1000;  // and at most this long between transactions
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(const ScanProgress&)> progress; // after each transaction
    std::function<void(const std::string&)> report;    // "PATH: reason" for what cannot be read
};

// Scans `paths` (the system's bytes) into `db`. False with the reason in `why`
// when the catalogue cannot be written; what was written stays.
bool scan(Database& db, const std::vector<std::string>& paths, const ScanOptions& options,
          ScanCounts& counts, QString& why);

} // namespace kelvane::catalog
