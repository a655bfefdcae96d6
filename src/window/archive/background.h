// Work on a thread of its own that reports back on a receiver's thread: what it
// posts runs there, unless the receiver or this object has gone. Cancel asks the
// work to stop between steps; ended() runs on the receiver's thread last.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace kelvane {

class Background {
public:
    explicit Background(QObject* receiver) : receiver_(receiver) {}
    virtual ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    void cancel() { cancel_ = true; }
    bool running() const { return running_; }

protected:
    using Post = std::function<void(std::function<void()>)>;
    // Starts `work` with the means to post to the receiver's thread; false
    // while a run is under way.
    bool run(std::function<void(const Post&)> work);
    virtual void ended() = 0;
    // Stops and waits for the work: what derives from this calls it first
    // thing when destroyed, as the work may use its members.
    void stop();

    std::atomic<bool> cancel_{false};

private:
    QObject* receiver_;
    std::jthread thread_;
    bool running_ = false;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace kelvane
