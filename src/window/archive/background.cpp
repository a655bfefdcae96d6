/*
 * Runs one piece of work at a time on a thread and queues what it posts to the receiver's event
 * loop. running_ is a plain bool cleared by a posted task, so run() belongs on the receiver's
 * thread. stop() is final: alive_ is not set again.
 */
#include "window/archive/background.h"

#include <QMetaObject>
#include <QPointer>

namespace kelvane {

Background::~Background() {
    stop();
}

void Background::stop() {
    *alive_ = false;
    cancel_ = true;
    if (thread_.joinable())
        thread_.join();
}

bool Background::run(std::function<void(const Post&)> work) {
    if (running_)
        return false;
    // The last run's thread may still be unwinding after its final post; joining first keeps it
    // from seeing cancel_ reset.
    if (thread_.joinable())
        thread_.join();
    running_ = true;
    cancel_ = false;
    QPointer<QObject> receiver(receiver_);
    auto alive = alive_;
    Post post = [receiver, alive](std::function<void()> task) {
        if (!*alive || !receiver)
            return;
        QMetaObject::invokeMethod(
            receiver.data(),
            [alive, task = std::move(task)] {
                // Checked again because stop() may come while the task waits in the queue; the
                // shared flag outlives this object.
                if (*alive)
                    task();
            },
            Qt::QueuedConnection);
    };
    thread_ = std::jthread([this, work = std::move(work), post] {
        work(post);
        post([this] {
            // Cleared before ended(), so that ended() may start another run.
            running_ = false;
            ended();
        });
    });
    return true;
}

} // namespace kelvane
