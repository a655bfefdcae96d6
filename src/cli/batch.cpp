/*
 * Spreads numbered jobs over worker threads while the calling thread waits for each result in turn
 * and delivers it. Workers draw the next number from a shared counter and put results into a ring
 * of slots; the mutex guards the ring and the delivered count, ready wakes the caller and room
 * wakes the workers.
 */
#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvane::cli {

int defaultWorkers(int jobCount) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(cores, 1, std::max(jobCount, 1));
}

void runOrdered(int jobCount, int workers, const std::function<JobResult(int)>& work,
                const std::function<void(int, const JobResult&)>& deliver) {
    auto hand = [&deliver](int i, JobResult& result) {
        if (result.complete)
            result.complete(result);
        deliver(i, result);
    };

    // Results wait here until those before them are handed back; workers keep
    // at most WINDOW jobs ahead of that, so memory does not grow with the jobs.
    const int threadCount = std::clamp(workers, 1, std::clamp(jobCount, 1, MAX_WORKERS));
    // With 4 threads the window is 32: job 32 shares slot 0 with job 0 and waits until that one is
    // delivered.
    const int window = 4 * threadCount + 16;
    std::vector<std::optional<JobResult>> results(static_cast<std::size_t>(window));
    auto slot = [&](int i) -> std::optional<JobResult>& {
        return results[static_cast<std::size_t>(i % window)];
    };
    std::mutex mutex;
    std::condition_variable ready, room;
    int delivered = 0; // jobs handed back, under the mutex
    std::atomic<int> next{0};
    auto worker = [&] {
        for (int i = next++; i < jobCount; i = next++) {
            {
                std::unique_lock lock(mutex);
                room.wait(lock, [&] { return i < delivered + window; });
            }
            // Run without the lock, so that jobs overlap.
            JobResult result = work(i);
            const std::lock_guard lock(mutex);
            slot(i) = std::move(result);
            ready.notify_all();
        }
    };
    // Declared after what the workers use, so that it is destroyed, and the threads joined, first.
    std::vector<std::jthread> threads;
    for (int t = 0; t < threadCount; ++t) {
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error&) {
            break; // no more threads to be had: carry on with those there are
        }
    }
    // Without a single thread the caller does the jobs itself, in order.
    if (threads.empty()) {
        for (int i = 0; i < jobCount; ++i) {
            JobResult result = work(i);
            hand(i, result);
        }
        return;
    }
    for (int i = 0; i < jobCount; ++i) {
        JobResult result;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return slot(i).has_value(); });
            result = std::move(*slot(i));
            slot(i).reset();
        }
        hand(i, result);
        {
            // Counted after delivery, so a slow deliver holds the workers back.
            const std::lock_guard lock(mutex);
            ++delivered;
        }
        room.notify_all();
    }
}

} // namespace kelvane::cli
