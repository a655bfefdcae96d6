/*
 * Walks the given paths, compares each file's size and time with the stamps the database holds,
 * and reads and measures the files that differ on worker threads. Results come back in the order
 * of the walk and are gathered into transactions. The map `known` ties the steps together: it
 * starts with the stamps under the roots, a path leaves it once its file is dealt with, and what
 * remains after a full run is removed from the catalogue. That last step must come after the
 * reading, and must not run after a cancel.
 */
#include "catalog/scan.h"

#include "platform/worker_pool.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace kelvane::catalog {

namespace {

using Clock = std::chrono::steady_clock;

// What a worker made of one file.
struct Outcome {
    std::optional<Row> row; // nullopt: the file could not be opened
    std::string failure;    // then why
};

} // namespace

std::string countsLine(const ScanCounts& c) {
    return std::to_string(c.added) + " added, " + std::to_string(c.updated) + " updated, " +
           std::to_string(c.removed) + " removed, " + std::to_string(c.unchanged) + " unchanged, " +
           std::to_string(c.unreadable) + " unreadable";
}

bool scan(Database& db, const std::vector<std::string>& paths, const ScanOptions& options,
          ScanCounts& counts, QString& why) {
    auto report = [&options](const std::string& line) {
        if (options.report)
            options.report(line);
    };
    auto cancelled = [&options] { return options.cancel && options.cancel->load(); };

    const Walked walked = walk(paths, report, options.cancel);
    std::unordered_map<std::string, Stamp> known;
    if (!db.stamps(walked.roots, known, why))
        return false;
    for (const std::string& root : walked.missingRoots) {
        // A missing root that still has rows is left to the removal at the end; one without any
        // would otherwise pass in silence.
        const bool hadRows = known.contains(root) ||
                             std::any_of(known.begin(), known.end(),
                                         [&](const auto& k) { return isUnder(k.first, root); });
        if (!hadRows)
            report(root + ": No such file or directory");
    }

    // What must be read; the rest is unchanged.
    std::vector<const FileEntry*> toRead;
    for (const FileEntry& file : walked.files) {
        const auto it = known.find(file.path);
        // Size and time must both match; readAgain forces a reading even then. Rows of files that
        // are not recordings match as well, but do not count.
        if (it != known.end() && it->second.size == file.size &&
            it->second.mtimeNs == file.mtimeNs && !it->second.readAgain) {
            if (it->second.recording)
                ++counts.unchanged;
            known.erase(it);
            continue;
        }
        toRead.push_back(&file);
    }

    std::mutex mutex;
    std::unordered_map<int, Outcome> ready; // handed from the workers, in any order
    std::vector<Row> pending;
    Clock::time_point lastWrite = Clock::now();
    bool failed = false;
    ScanProgress progress{0, static_cast<std::int64_t>(toRead.size())};
    auto flush = [&] {
        if (failed || pending.empty())
            return;
        // No removals yet: they wait until all files have been delivered.
        if (!db.write(pending, {}, why))
            failed = true;
        pending.clear();
        lastWrite = Clock::now();
        if (options.progress)
            options.progress(progress);
    };

    const int jobCount = static_cast<int>(toRead.size());
    platform::runOrdered(
        jobCount, options.jobs > 0 ? options.jobs : platform::defaultWorkers(jobCount),
        [&](int i) {
            // A job skipped after a cancel or a failed write still leaves an empty outcome, as
            // delivery takes one out for its index.
            Outcome outcome;
            if (!cancelled() && !failed) {
                const FileEntry& file = *toRead[static_cast<std::size_t>(i)];
                std::string reason;
                outcome.row = rowOf(file, reason);
                if (!outcome.row)
                    outcome.failure = reason;
            }
            const std::lock_guard lock(mutex);
            ready.emplace(i, std::move(outcome));
            return platform::JobResult{};
        },
        [&](int i, const platform::JobResult&) {
            Outcome outcome;
            {
                const std::lock_guard lock(mutex);
                auto node = ready.extract(i);
                outcome = std::move(node.mapped());
            }
            if (cancelled() || failed)
                return;
            const FileEntry& file = *toRead[static_cast<std::size_t>(i)];
            const auto it = known.find(file.path);
            // Noted before the erase, since the counts below depend on what the old row was.
            const bool wasRecording = it != known.end() && it->second.recording;
            if (it != known.end())
                known.erase(it);
            ++progress.done;
            if (!outcome.row) {
                // Not opened: its row, if any, stays as it was.
                report(outcome.failure);
                ++counts.unreadable;
            } else {
                Row& row = *outcome.row;
                // A file that was a recording and no longer is counts as removed, yet its new row
                // is written, so that the next scan can skip it.
                if (!row.recording)
                    counts.removed += wasRecording ? 1 : 0;
                else if (row.failed())
                    ++counts.unreadable;
                else if (wasRecording)
                    ++counts.updated;
                else
                    ++counts.added;
                if (row.failed())
                    report(file.path + ": " + row.cells[6].bytes);
                pending.push_back(std::move(row));
            }
            // With the defaults, a transaction is due at 250 rows or a second after the last one;
            // the clock is looked at when a file is delivered, not in between.
            if (static_cast<int>(pending.size()) >= options.batchRows ||
                Clock::now() - lastWrite >= std::chrono::milliseconds(options.batchMs))
                flush();
        },
        // While a transaction is written, the workers go on reading: as many
        // files ahead as a transaction holds (their rows are small).
        platform::QUICK_JOBS_RUN, options.batchRows);
    flush();
    if (failed)
        return false;
    // Files not reached are still in known; going on would delete their rows.
    if (cancelled())
        return true;

    // Whatever is left of the rows under the roots is gone, but for what lies
    // in a folder that could not be read.
    std::vector<std::string> gone;
    for (const auto& [path, stamp] : known) {
        // With /a/b unreadable, /a/b/c.wav was not seen but may well exist, so its row stays.
        const bool hidden =
            std::any_of(walked.unreadable.begin(), walked.unreadable.end(),
                        [&path](const std::string& folder) { return isUnder(path, folder); });
        if (hidden)
            continue;
        gone.push_back(path);
        if (stamp.recording)
            ++counts.removed;
    }
    return db.write({}, gone, why);
}

} // namespace kelvane::catalog
