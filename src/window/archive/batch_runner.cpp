#include "window/archive/batch_runner.h"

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

bool BatchRunner::start(std::function<void(Reporter&)> work) {
    return run([this, work = std::move(work)](const Post& post) {
        PostingReporter reporter(*this, post, cancel_);
        work(reporter);
    });
}

void BatchRunner::ended() {
    if (finished)
        finished(cancel_);
}

} // namespace kelvane
