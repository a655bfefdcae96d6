/*
 * Scans on Background's thread, filling counts_ and why_ there, and hands both to the finished
 * callback once the final posted task runs. A catalogue that fails to open ends the same way, with
 * zero counts and the reason in why_.
 */
#include "window/archive/scan_runner.h"

namespace kelvane {

bool ScanRunner::start(const std::string& dbFile, std::vector<std::string> paths) {
    return run([this, dbFile, paths = std::move(paths)](const Post& post) {
        // The members outlast a run, so the last one's results are cleared first.
        counts_ = {};
        why_.clear();
        if (auto db = catalog::Database::open(dbFile, why_)) {
            catalog::ScanOptions options;
            options.cancel = &cancel_;
            options.batchMs = 250; // rows appear in the window while it runs
            options.progress = [this, post](const catalog::ScanProgress& p) {
                // Copies the progress, as the task runs after this callback has returned.
                post([this, p] {
                    if (progress)
                        progress(p);
                });
            };
            catalog::scan(*db, paths, options, counts_, why_);
        }
    });
}

void ScanRunner::ended() {
    if (finished)
        finished(counts_, why_);
}

} // namespace kelvane
