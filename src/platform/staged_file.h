// What the whole-file writer and the batch writer share: the target a write
// resolves to and a new file's content staged beside it. Private to the file
// writers; the rest of the program uses files.h.
#pragma once

#include "platform/files.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace kelvane::platform {

namespace staging {

// The failure with error number `code` and the system's text for it.
WriteError failure(int code);

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes, reporting what the close reports.
    int close() {
        const int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Where a write goes: the name that symbolic links at the given name finally
// point at, split into its folder and last component.
struct Target {
    std::string path;
    std::string dir;
    std::string leaf;
    Fd folder; // `dir`, as the walk that checked each of its links found it (O_PATH)
    bool exists = false;
    struct stat st {};
    int descriptor = -1; // the name stands for this open descriptor
};

} // namespace staging

// A new file's content, written but not yet in place. Its writer holds an
// exclusive lock on it for as long as it lives, so that a sweep never takes a
// live writer's file for a leftover.
struct BatchWriter::Staged {
    staging::Target target;
    Existing existing = Existing::Replace;
    QString name;
    staging::Fd dir;
    staging::Fd file;
    std::string stagingLeaf;  // empty while the file is unnamed
    bool dirSyncable = false; // the folder was opened for listing, not by path alone
    std::promise<std::optional<WriteError>> done;

    // Makes the new name durable. A folder opened by path alone (one the user
    // may write but not list) cannot be synced: the file itself is.
    std::optional<WriteError> syncFolder() const;

    ~Staged();

    // Creates the file with the target's mode (and owner where allowed) before
    // any byte is written, then writes `bytes`.
    std::optional<WriteError> create(const QByteArray& bytes);

    std::optional<WriteError> createNamed(mode_t mode);

    // Puts the (durable) file in place under the target's name.
    std::optional<WriteError> publish();
};

// Removes what killed writers left in a folder: staging files that no live
// writer holds. Each folder is swept once per sweeper.
class BatchWriter::Sweeper {
public:
    void sweep(int dirFd);

private:
    std::mutex mutex_;
    std::set<std::pair<dev_t, ino_t>> swept_;
};

namespace staging {

// Prepares and writes `bytes`: into the staging file, or at once where the
// target takes them in place (`inPlace` set).
std::optional<WriteError> stage(const QString& name, const QByteArray& bytes, Existing existing,
                                BatchWriter::Sweeper& sweeper, BatchWriter::Staged& staged,
                                bool& inPlace);

} // namespace staging

} // namespace kelvane::platform
