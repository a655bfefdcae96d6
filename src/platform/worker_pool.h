// Runs independent jobs on worker threads and hands their results back in the
// order of the jobs, each as soon as it (or its run of jobs) and all before it
// are done.
#pragma once

#include <functional>
#include <string>

namespace kelvane::platform {

struct JobResult {
    std::string out; // for stdout
    std::string err; // for stderr
    bool ok = true;
    // Work that finishes the result in order, just before it is handed back
    // (waiting for a write that a group commit puts in place).
    std::function<void(JobResult&)> complete;
};

// At most this many worker threads, whatever is asked for.
inline constexpr int MAX_WORKERS = 64;

// The workers for `jobCount` jobs when none are asked for: the work is a short
// read and build per file (the disk syncs run apart, in groups), so one worker
// per core keeps the cores busy; never more than the jobs.
int defaultWorkers(int jobCount);

// Runs `work` for jobs 0..jobCount-1 on up to `workers` threads (at most
// MAX_WORKERS and jobCount) and `deliver` on the calling thread. Where threads
// cannot be made, those that could carry on; with none, the calling thread
// does the work. A worker takes up to `longestRun` consecutive jobs at once and
// hands their results back together (fewer wake-ups for small, quick jobs,
// whose results are small); then a result is handed back once its run and all
// before it are done. Workers run up to `ahead` more jobs ahead of the
// delivering thread than they otherwise would: for a `deliver` that now and
// then takes long (a transaction written), whose results are kept small.
void runOrdered(int jobCount, int workers, const std::function<JobResult(int)>& work,
                const std::function<void(int, const JobResult&)>& deliver, int longestRun = 1,
                int ahead = 0);

// The run length for jobs of a few hundred microseconds with small results.
inline constexpr int QUICK_JOBS_RUN = 16;

} // namespace kelvane::platform
