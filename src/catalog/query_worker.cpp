/*
 * Runs a view's queries on one worker thread. ask leaves a request in a single slot and wakes
 * loop, which takes it out and has serve send the rows and then, if wanted, the counts.
 * Generations decide what is still wanted: stale compares the one being served with the newest
 * asked for, and SQLite calls progress during a query so that it can be cut short.
 */
#include "catalog/query_worker.h"

#include <sqlite3.h>

namespace kelvane::catalog {

namespace {

// How many of SQLite's steps go between two looks for a newer request.
constexpr int STEPS_BETWEEN_LOOKS = 1000;

} // namespace

QueryWorker::QueryWorker(std::string file, std::function<void(Answer)> answer)
    : file_(std::move(file)), answer_(std::move(answer)), thread_([this] { loop(); }) {}

// stopping_ cuts off a running query; stop_ is set under the mutex so that a worker about to wait
// cannot miss it. After the join no answer can come.
QueryWorker::~QueryWorker() {
    stopping_ = true;
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

// newest_ only rises. Another page of the same generation does not interrupt the running query,
// but does replace a request still waiting.
void QueryWorker::ask(Request request) {
    {
        const std::lock_guard lock(mutex_);
        if (request.generation > newest_)
            newest_ = request.generation;
        next_ = std::move(request);
    }
    wake_.notify_one();
}

bool QueryWorker::stale() const {
    return stopping_ || running_ < newest_;
}

// A nonzero return makes SQLite end the running step with an error. It is called on the worker's
// thread, within that step, so reading running_ needs no lock.
int QueryWorker::progress(void* self) {
    return static_cast<QueryWorker*>(self)->stale() ? 1 : 0;
}

void QueryWorker::loop() {
    // Only read here: the window's own connection is the one that may write.
    QString why;
    // Opened once: if that fails, each request not stale is answered with this same reason.
    const std::unique_ptr<Database> db = Database::open(file_, why, true);
    if (db)
        sqlite3_progress_handler(db->handle(), STEPS_BETWEEN_LOOKS, &QueryWorker::progress, this);
    for (;;) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || next_; });
            if (stop_)
                return;
            // Moved out so that the lock is free while the query runs and ask does not wait for
            // it.
            request = std::move(*next_);
            next_.reset();
        }
        running_ = request.generation;
        if (stale())
            continue;
        if (!db) {
            answer_({Answer::Failed, request.generation, 0, {}, 0, 0, why});
            continue;
        }
        serve(*db, request);
    }
}

void QueryWorker::serve(Database& db, Request& request) {
    Answer rows{Answer::Rows, request.generation, request.offset, {}, 0, 0, {}};
    QString why;
    // The rows first, to be shown at once; then what they are of.
    if (!fetchRows(db, request.query, request.offset, request.limit, rows.rows, why)) {
        // An interrupted query also ends here, and its error is not reported.
        if (!stale())
            answer_({Answer::Failed, request.generation, 0, {}, 0, 0, why});
        return;
    }
    if (stale())
        return;
    answer_(std::move(rows));
    if (!request.count)
        return;
    Answer count{Answer::Count, request.generation, 0, {}, 0, 0, {}};
    count.selected = countRows(db, request.query, why);
    // Without a filter both counts are the same, so one query serves; otherwise a default RowQuery
    // counts the whole catalogue.
    count.all = request.query.filter.where == "1" ? count.selected : countRows(db, RowQuery{}, why);
    if (stale())
        return;
    if (count.selected < 0 || count.all < 0)
        answer_({Answer::Failed, request.generation, 0, {}, 0, 0, why});
    else
        answer_(std::move(count));
}

} // namespace kelvane::catalog
