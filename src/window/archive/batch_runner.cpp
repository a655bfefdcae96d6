/*
 * Gives the work a reporter whose calls become tasks on the receiver's thread, where the runner's
 * callbacks are looked up and called if set. The work's result is stored in outcome_ on its own
 * thread. Background then posts the final task, so ended() reads the result after it is written
 * and after the earlier reports.
 */
#include "window/archive/batch_runner.h"

namespace kelvane {

namespace {

using Post = std::function<void(std::function<void()>)>;

class PostingReporter final : public BatchRunner::Reporter {
public:
    PostingReporter(BatchRunner& runner, Post post, const std::atomic<bool>& cancel)
        : runner_(runner), post_(std::move(post)), cancel_(cancel) {}
    void done(int files, int total) override {
        // Captures the runner, not the reporter: the reporter lives on the work's stack and may be
        // gone when the task runs.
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
    void note(const QString& text) override {
        post_([text, &runner = runner_] {
            if (runner.note)
                runner.note(text);
        });
    }
    // Read directly from the work's thread, which is why the flag is atomic.
    bool cancelled() const override { return cancel_; }

private:
    BatchRunner& runner_;
    Post post_;
    const std::atomic<bool>& cancel_;
};

} // namespace

bool BatchRunner::start(std::function<Outcome(Reporter&)> work) {
    return run([this, work = std::move(work)](const Post& post) {
        PostingReporter reporter(*this, post, cancel_);
        outcome_ = work(reporter);
    });
}

void BatchRunner::ended() {
    // What the work did, not whether Cancel was pressed: a cancel that came
    // after the last file changed nothing.
    if (finished)
        finished(outcome_);
}

} // namespace kelvane
