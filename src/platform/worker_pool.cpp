#include "platform/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvane::platform {

int defaultWorkers(int jobCount) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(cores, 1, std::max(jobCount, 1));
}

void runOrdered(int jobCount, int workers, const std::function<JobResult(int)>& work,
                const std::function<void(int, const JobResult&)>& deliver, int longestRun,
                int ahead) {
    auto hand = [&deliver](int i, JobResult& result) {
        if (result.complete)
            result.complete(result);
        deliver(i, result);
    };

    // Workers take the jobs in runs of consecutive ones and hand each run back
    // whole: a file of little work is not worth a wake-up of the delivering
    // thread each. Runs are short enough that every worker gets many.
    const int threadCount = std::clamp(workers, 1, std::clamp(jobCount, 1, MAX_WORKERS));
    const int runLength = std::clamp(jobCount / (16 * threadCount), 1, std::max(longestRun, 1));
    const int runCount = (jobCount + runLength - 1) / runLength;
    // Runs wait here until those before them are handed back; workers keep
    // about 4 * threads + 16 jobs (and at least two runs each) ahead of that,
    // so memory does not grow with the jobs.
    const int window =
        std::max(2 * threadCount + 1,
                 (4 * threadCount + 16 + std::max(ahead, 0) + runLength - 1) / runLength);
    std::vector<std::optional<std::vector<JobResult>>> results(static_cast<std::size_t>(window));
    auto slot = [&](int run) -> std::optional<std::vector<JobResult>>& {
        return results[static_cast<std::size_t>(run % window)];
    };
    std::mutex mutex;
    std::condition_variable ready, room;
    int delivered = 0; // runs handed back, under the mutex
    std::atomic<int> next{0};
    auto worker = [&] {
        for (int run = next++; run < runCount; run = next++) {
            {
                std::unique_lock lock(mutex);
                room.wait(lock, [&] { return run < delivered + window; });
            }
            const int first = run * runLength, end = std::min(jobCount, first + runLength);
            std::vector<JobResult> done;
            done.reserve(static_cast<std::size_t>(end - first));
            for (int i = first; i < end; ++i)
                done.push_back(work(i));
            const std::lock_guard lock(mutex);
            slot(run) = std::move(done);
            ready.notify_one(); // only the delivering thread waits for it
        }
    };
    std::vector<std::jthread> threads;
    for (int t = 0; t < threadCount; ++t) {
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error&) {
            break; // no more threads to be had: carry on with those there are
        }
    }
    if (threads.empty()) {
        for (int i = 0; i < jobCount; ++i) {
            JobResult result = work(i);
            hand(i, result);
        }
        return;
    }
    for (int run = 0; run < runCount; ++run) {
        std::vector<JobResult> done;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return slot(run).has_value(); });
            done = std::move(*slot(run));
            slot(run).reset();
        }
        for (std::size_t k = 0; k < done.size(); ++k)
            hand(run * runLength + static_cast<int>(k), done[k]);
        {
            const std::lock_guard lock(mutex);
            ++delivered;
        }
        room.notify_all();
    }
}

} // namespace kelvane::platform
