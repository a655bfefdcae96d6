// Runs a catalogue scan on a thread of its own, with its own connection to the
// catalogue, and reports back on the window's thread: progress after each
// transaction, the counts at the end. Cancel stops it between files.
#pragma once

#include "catalog/scan.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace kelvane {

class ScanRunner {
public:
    // Called on `receiver`'s thread.
    std::function<void(const catalog::ScanProgress&)> progress;
    std::function<void(const catalog::ScanCounts&, const QString& error)> finished;

    explicit ScanRunner(QObject* receiver) : receiver_(receiver) {}
    ~ScanRunner();

    // Starts scanning `paths` into the catalogue `dbFile`; false when one runs.
    bool start(const std::string& dbFile, std::vector<std::string> paths);
    void cancel() { cancel_ = true; }
    bool running() const { return running_; }

private:
    QObject* receiver_;
    std::jthread thread_;
    std::atomic<bool> cancel_{false};
    bool running_ = false;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace kelvane
