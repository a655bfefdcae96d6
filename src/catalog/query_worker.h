// A view's queries on a thread of their own, with a connection of their own
// to the catalogue: whoever asks never waits for one. A request of a newer
// generation (another filter or order) stops a running one of an older
// generation where it is; one not yet started is simply replaced.
#pragma once

#include "catalog/query.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::catalog {

class QueryWorker {
public:
    struct Request {
        std::uint64_t generation = 0;
        RowQuery query;
        std::int64_t offset = 0;
        std::int64_t limit = 0;
        bool count = false; // then also the rows selected and the catalogue's rows, counted
    };
    struct Answer {
        enum Kind { Rows, Count, Failed } kind = Rows;
        std::uint64_t generation = 0;
        std::int64_t offset = 0;             // Rows: the first row's place
        std::vector<std::vector<Cell>> rows; // Rows
        std::int64_t selected = 0, all = 0;  // Count
        QString why;                         // Failed
    };

    // Reads the catalogue `file`; `answer` is called on the worker's thread
    // with each answer, never with one of a generation stopped.
    QueryWorker(std::string file, std::function<void(Answer)> answer);
    ~QueryWorker();
    QueryWorker(const QueryWorker&) = delete;
    QueryWorker& operator=(const QueryWorker&) = delete;

    void ask(Request request);

private:
    void loop();
    void serve(Database& db, Request& request);
    bool stale() const;
    static int progress(void* self);

    const std::string file_;
    const std::function<void(Answer)> answer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Request> next_;
    bool stop_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> newest_{0};
    std::uint64_t running_ = 0; // the generation being served, on the worker's thread
    std::jthread thread_;       // last: it starts once the rest is made
};

} // namespace kelvane::catalog
