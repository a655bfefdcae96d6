#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kelvane::cli {

void runOrdered(int jobCount, int workers, const std::function<JobResult(int)>& work,
                const std::function<void(int, const JobResult&)>& deliver) {
    std::vector<std::optional<JobResult>> results(static_cast<std::size_t>(jobCount));
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<int> next{0};

    auto worker = [&] {
        for (int i = next++; i < jobCount; i = next++) {
            JobResult result = work(i);
            const std::lock_guard lock(mutex);
            results[static_cast<std::size_t>(i)] = std::move(result);
            ready.notify_one();
        }
    };
    std::vector<std::jthread> threads;
    const int threadCount = std::clamp(workers, 1, std::max(jobCount, 1));
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back(worker);

    for (int i = 0; i < jobCount; ++i) {
        JobResult result;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return results[static_cast<std::size_t>(i)].has_value(); });
            result = std::move(*results[static_cast<std::size_t>(i)]);
            results[static_cast<std::size_t>(i)].reset();
        }
        deliver(i, result);
    }
}

} // namespace kelvane::cli
