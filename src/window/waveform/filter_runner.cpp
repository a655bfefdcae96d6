/*
 * Holds one run under way in `job_` and at most one request in `waiting_`. request() fills the
 * waiting slot, then starts it through next() or cancels the run; ended() hands back a result
 * still wanted and calls next() for whatever waits.
 */
#include "window/waveform/filter_runner.h"

namespace kelvane {

void FilterRunner::request(TracePtr source, std::vector<analysis::FilterStep> steps, Done done) {
    waiting_ = Job{std::move(source), std::move(steps), std::move(done)};
    if (running())
        cancel(); // its result is dropped once it ends
    else
        next();
}

void FilterRunner::drop() {
    waiting_.reset();
    if (running())
        cancel();
}

const waveform::Trace* FilterRunner::filtering() const {
    if (waiting_)
        return waiting_->source.get();
    return running() ? job_.source.get() : nullptr;
}

void FilterRunner::next() {
    if (running() || !waiting_)
        return;
    job_ = std::move(*waiting_);
    waiting_.reset();
    made_.reset();
    why_.clear();
    run([this, source = job_.source, steps = job_.steps](const Post&) {
        QString why;
        auto made = waveform::filteredTrace(source, steps, why);
        // Read on the receiver's thread only once the run has ended.
        made_ = std::move(made);
        why_ = std::move(why);
    });
}

void FilterRunner::ended() {
    // Emptied before `done` is called, so that a request made inside the callback does not have
    // its job cleared.
    Job job = std::exchange(job_, {});
    auto made = std::exchange(made_, nullptr);
    const QString why = std::exchange(why_, {});
    const bool cancelled = cancel_;
    if (!cancelled && !waiting_ && job.done)
        job.done(std::move(made), why);
    // Returns at once if nothing waits or the callback has already started a run.
    next();
}

} // namespace kelvane
