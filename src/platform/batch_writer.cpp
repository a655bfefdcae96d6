/*
 * Stages a file on the calling thread and leaves the slow syncing to one background thread, which
 * commits whatever has queued up as a group. The order is data sync, then publish, then folder
 * sync, and a write's future is set at the step that fails or after the last one. Writers and
 * committer share the queue under one mutex: `wake_` announces work, `space_` announces room.
 */
#include "platform/staged_file.h"

#include <cerrno>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::platform {

using staging::failure;
using staging::stage;

namespace {
// The bound covers the queue alone; a group the committer has already taken holds its descriptors
// on top of it.
constexpr std::size_t MAX_QUEUED = 64; // staged files (open descriptors) awaiting a group commit
}

BatchWriter::BatchWriter(Existing existing)
    : existing_(existing), sweeper_(std::make_unique<Sweeper>()) {
    try {
        committer_ = std::jthread([this](const std::stop_token& stop) { commitLoop(stop); });
    } catch (const std::system_error&) {
        // No thread to spare: each write commits by itself.
    }
}

// Files still queued are committed before the join returns, because the loop ends only on a stop
// with an empty queue.
BatchWriter::~BatchWriter() {
    if (committer_.joinable()) {
        committer_.request_stop();
        wake_.notify_all();
        committer_.join();
    }
}

BatchWriter::Result BatchWriter::write(const QString& name, const QByteArray& bytes) {
    auto staged = std::make_unique<Staged>();
    Result result = staged->done.get_future().share();
    bool inPlace = false;
    if (auto failed = stage(name, bytes, existing_, *sweeper_, *staged, inPlace)) {
        staged->done.set_value(failed);
        return result;
    }
    if (inPlace) {
        staged->done.set_value(std::nullopt);
        return result;
    }
    // Without a committer thread the caller runs the same three steps for its own file, and the
    // future is ready on return.
    if (!committer_.joinable()) {
        std::optional<WriteError> outcome;
        if (::fdatasync(staged->file.get()) != 0)
            outcome = failure(errno);
        else if (!(outcome = staged->publish()))
            outcome = staged->syncFolder();
        staged->done.set_value(outcome);
        return result;
    }
    std::unique_lock lock(mutex_);
    space_.wait(lock, [this] { return queue_.size() < MAX_QUEUED; });
    queue_.push_back(std::move(staged));
    lock.unlock();
    wake_.notify_one();
    return result;
}

void BatchWriter::commitLoop(const std::stop_token& stop) {
    for (;;) {
        std::deque<std::unique_ptr<Staged>> group;
        {
            std::unique_lock lock(mutex_);
            // The wait returns the predicate's value even after a stop request, so a queue that
            // still holds files gives another round.
            if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); }))
                return; // stopped with nothing queued
            group.swap(queue_);
        }
        space_.notify_all();

        // One sync per file system makes the whole group durable.
        std::map<dev_t, int> syncErrors;
        for (const auto& staged : group) {
            struct stat st {};
            ::fstat(staged->file.get(), &st);
            // The first file met on a device pays for the sync and the rest reuse its result: ten
            // files on two devices cost two calls.
            if (syncErrors.count(st.st_dev) == 0)
                syncErrors[st.st_dev] = ::syncfs(staged->file.get()) == 0 ? 0 : errno;
            if (const int error = syncErrors[st.st_dev]) {
                staged->done.set_value(failure(error));
                // An empty `file` marks the entry as answered; the publishing loop skips it, since
                // setting a promise twice throws.
                staged.get()->file.reset();
            }
        }
        // Then each goes in place, and each folder is synced once.
        std::vector<std::unique_ptr<Staged>> published;
        for (auto& staged : group) {
            if (!staged->file)
                continue;
            if (auto failed = staged->publish()) {
                staged->done.set_value(failed);
                continue;
            }
            published.push_back(std::move(staged));
        }
        // Folders are keyed by device and inode, so different spellings of one path share a sync.
        // It must follow all the publishing to cover every file of the group.
        std::map<std::pair<dev_t, ino_t>, std::optional<WriteError>> folderSyncs;
        for (auto& staged : published) {
            struct stat st {};
            std::optional<WriteError> outcome;
            if (::fstat(staged->dir.get(), &st) != 0) {
                outcome = failure(errno);
            } else {
                const auto key = std::pair(st.st_dev, st.st_ino);
                auto at = folderSyncs.find(key);
                if (at == folderSyncs.end())
                    at = folderSyncs.emplace(key, staged->syncFolder()).first;
                outcome = at->second;
            }
            staged->done.set_value(outcome);
        }
    }
}

} // namespace kelvane::platform
