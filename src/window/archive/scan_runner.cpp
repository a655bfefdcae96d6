#include "window/archive/scan_runner.h"

#include <QMetaObject>

namespace kelvane {

ScanRunner::~ScanRunner() {
    *alive_ = false;
    cancel_ = true;
    if (thread_.joinable())
        thread_.join();
}

bool ScanRunner::start(const std::string& dbFile, std::vector<std::string> paths) {
    if (running_)
        return false;
    if (thread_.joinable())
        thread_.join();
    running_ = true;
    cancel_ = false;
    QPointer<QObject> receiver(receiver_);
    auto alive = alive_;
    // Hands `work` to the window's thread, unless the window has gone.
    auto post = [receiver, alive](std::function<void()> work) {
        if (!*alive || !receiver)
            return;
        QMetaObject::invokeMethod(
            receiver.data(),
            [alive, work = std::move(work)] {
                if (*alive)
                    work();
            },
            Qt::QueuedConnection);
    };
    thread_ = std::jthread([this, dbFile, paths = std::move(paths), post] {
        QString why;
        catalog::ScanCounts counts;
        if (auto db = catalog::Database::open(dbFile, why)) {
            catalog::ScanOptions options;
            options.cancel = &cancel_;
            options.batchMs = 250; // rows appear in the window while it runs
            options.progress = [this, post](const catalog::ScanProgress& p) {
                post([this, p] {
                    if (progress)
                        progress(p);
                });
            };
            catalog::scan(*db, paths, options, counts, why);
        }
        post([this, counts, why] {
            running_ = false;
            if (finished)
                finished(counts, why);
        });
    });
    return true;
}

} // namespace kelvane
