// Runs a catalogue scan on a thread of its own, with its own connection to the
// catalogue, and reports back on the window's thread: progress after each
// transaction, the counts at the end. Cancel stops it between files.
#pragma once

#include "catalog/scan.h"
#include "window/archive/background.h"

#include <functional>

namespace kelvane {

class ScanRunner final : public Background {
public:
    // Called on `receiver`'s thread.
    std::function<void(const catalog::ScanProgress&)> progress;
    std::function<void(const catalog::ScanCounts&, const QString& error)> finished;

    explicit ScanRunner(QObject* receiver) : Background(receiver) {}
    ~ScanRunner() override { stop(); }

    // Starts scanning `paths` into the catalogue `dbFile`; false when one runs.
    bool start(const std::string& dbFile, std::vector<std::string> paths);

private:
    void ended() override;

    catalog::ScanCounts counts_; // the run's, read once it has ended
    QString why_;
};

} // namespace kelvane
