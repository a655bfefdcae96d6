// Runs a piece of work over the chosen recordings on a thread of its own and
// reports back on the window's thread: the files done, each failure with its
// file's name and reason, the end. Cancel stops it between files.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace kelvane {

class BatchRunner {
public:
    // What the work is given: where to say how far it is, and whether to stop.
    class Reporter {
    public:
        virtual ~Reporter() = default;
        virtual void done(int files, int total) = 0;
        virtual void failed(const QString& text) = 0;
        virtual bool cancelled() const = 0;
    };

    // Called on `receiver`'s thread.
    std::function<void(int files, int total)> progress;
    std::function<void(const QString& text)> failed;
    std::function<void(bool cancelled)> finished;

    explicit BatchRunner(QObject* receiver) : receiver_(receiver) {}
    ~BatchRunner();

    // Starts `work`; false when a run is under way.
    bool start(std::function<void(Reporter&)> work);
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
