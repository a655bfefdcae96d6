// Runs independent jobs on worker threads and hands their results back in the
// order of the jobs, each as soon as it and all before it are done.
#pragma once

#include <functional>
#include <string>

namespace kelvane::cli {

struct JobResult {
    std::string out; // for stdout
    std::string err; // for stderr
    bool ok = true;
};

void runOrdered(int jobCount, int workers, const std::function<JobResult(int)>& work,
                const std::function<void(int, const JobResult&)>& deliver);

} // namespace kelvane::cli
