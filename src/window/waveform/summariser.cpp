/*
 * Works through a queue of traces one job at a time: next() starts the front job, the worker
 * builds its summary and, if asked, its sums, and ended() reports them and calls next() again. A
 * job's result passes from worker to window through measured_, cleared before each start.
 */
#include "window/waveform/summariser.h"

#include <algorithm>

namespace kelvane {

void Summariser::add(const TracePtr& trace, bool measure) {
    if (!trace || (trace->summary.ready() && !measure))
        return;
    const bool running = this->running() && job_.trace == trace;
    // A build under way without sums does not satisfy a request for them: the trace is queued
    // again.
    if (running && (job_.measure || !measure))
        return;
    for (Job& job : queue_)
        if (job.trace == trace) {
            // A job already waiting gains the sums but keeps its place.
            job.measure = job.measure || measure;
            return;
        }
    // The trace the panel measures goes first.
    if (measure)
        queue_.push_front({trace, measure});
    else
        queue_.push_back({trace, measure});
    next();
}

void Summariser::keepOnly(const std::vector<const waveform::Trace*>& traces) {
    const auto kept = [&](const TracePtr& trace) {
        return std::find(traces.begin(), traces.end(), trace.get()) != traces.end();
    };
    std::erase_if(queue_, [&](const Job& job) { return !kept(job.trace); });
    if (running() && !kept(job_.trace))
        cancel();
}

void Summariser::next() {
    if (running() || queue_.empty())
        return;
    job_ = std::move(queue_.front());
    queue_.pop_front();
    measured_.reset();
    run([this, job = job_](const Post& post) {
        const auto step = [&](double share) {
            post([this, trace = job.trace, share] {
                if (progress)
                    progress(*trace, share);
            });
            // False tells the build to stop.
            return !cancel_;
        };
        if (!job.trace->summary.build(step) || !job.measure || cancel_)
            return;
        measured_ = std::make_shared<const analysis::Measured>(
            analysis::Measured{analysis::Prepared(job.trace->summary), job.trace->secondsPerSample,
                               job.trace->unitsPerCount});
    });
}

void Summariser::ended() {
    // Both members are emptied before the callbacks, which may ask for new work without disturbing
    // this job's results.
    const Job job = std::exchange(job_, {});
    auto measured = std::exchange(measured_, nullptr);
    // A build stopped halfway leaves the summary unready and is not reported.
    if (job.trace->summary.ready() && summarised)
        summarised(*job.trace);
    if (measured && prepared)
        prepared(job.trace, std::move(measured));
    next();
}

} // namespace kelvane
