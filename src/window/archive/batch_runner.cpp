#include "window/archive/batch_runner.h"

#include <QMetaObject>

namespace kelvane {

namespace {

using Post = std::function<void(std::function<void()>)>;

class PostingReporter final : public BatchRunner::Reporter {
public:
    PostingReporter(BatchRunner& runner, Post post, const std::atomic<bool>& cancel)
        : runner_(runner), post_(std::move(post)), cancel_(cancel) {}
    void done(int files, int total) override {
        post_([files, total, &runner = runner_] {
            if (runner.progress)
                runner.progress(files, total);
        });
    }
    void failed(const QString& text) override {
        post_([text, &runner = runner_] {
            if (runner.failed)
                runner.failed(text);
        });
    }
    bool cancelled() const override { return cancel_; }

private:
    BatchRunner& runner_;
    Post post_;
    const std::atomic<bool>& cancel_;
};

} // namespace

BatchRunner::~BatchRunner() {
    *alive_ = false;
    cancel_ = true;
    if (thread_.joinable())
        thread_.join();
}

bool BatchRunner::start(std::function<void(Reporter&)> work) {
    if (running_)
        return false;
    if (thread_.joinable())
        thread_.join();
    running_ = true;
    cancel_ = false;
    QPointer<QObject> receiver(receiver_);
    auto alive = alive_;
    // Hands `task` to the window's thread, unless the window has gone.
    Post post = [receiver, alive](std::function<void()> task) {
        if (!*alive || !receiver)
            return;
        QMetaObject::invokeMethod(
            receiver.data(),
            [alive, task = std::move(task)] {
                if (*alive)
                    task();
            },
            Qt::QueuedConnection);
    };
    thread_ = std::jthread([this, work = std::move(work), post] {
        PostingReporter reporter(*this, post, cancel_);
        work(reporter);
        post([this] {
            running_ = false;
            if (finished)
                finished(cancel_);
        });
    });
    return true;
}

} // namespace kelvane
