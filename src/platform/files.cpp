#include "platform/files.h"

#include "platform/file_names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::platform {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool fileExists(const QString& name) {
    struct stat st {};
    return !name.isEmpty() && ::stat(encodeName(name).constData(), &st) == 0 &&
           !S_ISDIR(st.st_mode);
}

// ---- reading ----

InputFile::~InputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool InputFile::open(const QString& name) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer. It does not change
    // how a regular file reads.
    fd_ = ::open(encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = systemError(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = S_ISREG(st.st_mode) ? systemError(errno) : QStringLiteral("not a regular file");
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

std::optional<QByteArray> InputFile::read(qint64 count) {
    QByteArray bytes(count, Qt::Uninitialized);
    qint64 total = 0;
    while (total < count) {
        const ssize_t got = ::read(fd_, bytes.data() + total, static_cast<size_t>(count - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error_ = systemError(errno);
            return std::nullopt;
        }
        if (got == 0)
            break;
        total += got;
    }
    bytes.truncate(total);
    return bytes;
}

// ---- writing ----

namespace {

WriteError failure(int code) {
    return {code, systemError(code)};
}

// Writes until everything is out; a short write is followed by another, so
// that the one that fails leaves the system's reason.
std::optional<WriteError> writeAll(int fd, const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return failure(written < 0 ? errno : EIO);
        done += written;
    }
    return std::nullopt;
}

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
    bool exists = false;
    struct stat st {};
};

std::optional<WriteError> resolve(std::string path, Target& target) {
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return failure(errno);
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            target.exists = true;
            target.st = st;
            break;
        }
        if (hops == 40)
            return failure(ELOOP);
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0)
            return failure(errno);
        link.resize(static_cast<std::size_t>(length));
        const auto slash = path.rfind('/');
        path = link.starts_with('/') || slash == std::string::npos
                   ? link
                   : path.substr(0, slash + 1) + link;
    }
    const auto slash = path.rfind('/');
    target.path = path;
    target.dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    target.leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (target.leaf.empty() || (target.exists && S_ISDIR(target.st.st_mode)))
        return failure(EISDIR);
    return std::nullopt;
}

// A device, a FIFO: written where it is. The open never waits.
std::optional<WriteError> writeInPlace(const std::string& path, const QByteArray& bytes) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return failure(errno);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (auto failed = writeAll(fd.get(), bytes))
        return failed;
    if (const int error = fd.close())
        return failure(error);
    return std::nullopt;
}

// Staging names: ".kelvane-" + 16 hex digits + ".part", short enough that any
// target name the file system accepts still works.
constexpr std::string_view STAGING_PREFIX = ".kelvane-";
constexpr std::string_view STAGING_SUFFIX = ".part";
constexpr std::size_t STAGING_LENGTH = STAGING_PREFIX.size() + 16 + STAGING_SUFFIX.size();

std::string newStagingName() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    char name[STAGING_LENGTH + 1];
    std::snprintf(name, sizeof name, ".kelvane-%016llx.part",
                  static_cast<unsigned long long>(random()));
    return name;
}

bool isStagingName(std::string_view name) {
    return name.size() == STAGING_LENGTH && name.starts_with(STAGING_PREFIX) &&
           name.ends_with(STAGING_SUFFIX);
}

// Takes the exclusive lock on the open file `fd` without waiting, and checks
// that `name` in the folder still is that regular file. A staging file's writer
// holds the lock for as long as it lives, so a file that is locked here and
// still named so is this process's own: a new one of a writer, or a leftover
// of a writer that is gone.
bool lockedUnderName(int fd, int dirFd, const char* name) {
    struct stat held {
    }, named{};
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
           S_ISREG(held.st_mode) && ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Unnamed files are linked in through /proc; without it they cannot be.
bool unnamedFilesLinkable() {
    static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
    return linkable;
}

std::string procPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

// A new file's content, written but not yet in place. Its writer holds an
// exclusive lock on it for as long as it lives, so that a sweep never takes a
// live writer's file for a leftover.
struct BatchWriter::Staged {
    Target target;
    Existing existing = Existing::Replace;
    QString name;
    Fd dir;
    Fd file;
    std::string stagingLeaf; // empty while the file is unnamed
    std::promise<std::optional<WriteError>> done;

    ~Staged() {
        if (!stagingLeaf.empty())
            ::unlinkat(dir.get(), stagingLeaf.c_str(), 0);
    }

    // Creates the file with the target's mode (and owner where allowed) before
    // any byte is written, then writes `bytes`.
    std::optional<WriteError> create(const QByteArray& bytes) {
        const mode_t mode = target.exists ? (target.st.st_mode & 07777) : 0666;
        if (unnamedFilesLinkable())
            file.reset(::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (!file) {
            if (unnamedFilesLinkable() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return failure(errno);
            if (auto failed = createNamed(mode))
                return failed;
        } else if (::flock(file.get(), LOCK_EX) != 0) {
            return failure(errno);
        }
        if (target.exists) {
            if (target.st.st_uid != ::geteuid() || target.st.st_gid != ::getegid())
                (void)::fchown(file.get(), target.st.st_uid, target.st.st_gid); // root only
            if (::fchmod(file.get(), mode) != 0)
                return failure(errno);
        }
        return writeAll(file.get(), bytes);
    }

    std::optional<WriteError> createNamed(mode_t mode) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string leaf = newStagingName();
            Fd fd(::openat(dir.get(), leaf.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            if (!fd) {
                if (errno == EEXIST)
                    continue;
                return failure(errno);
            }
            // A sweep may have taken the new name for a leftover before the lock.
            if (!lockedUnderName(fd.get(), dir.get(), leaf.c_str()))
                continue;
            file = std::move(fd);
            stagingLeaf = leaf;
            return std::nullopt;
        }
        return failure(EEXIST);
    }

    // Puts the (durable) file in place under the target's name.
    std::optional<WriteError> publish() {
        if (stagingLeaf.empty()) {
            const std::string source = procPath(file.get());
            if (existing == Existing::Keep) {
                if (::linkat(AT_FDCWD, source.c_str(), dir.get(), target.leaf.c_str(),
                             AT_SYMLINK_FOLLOW) != 0)
                    return failure(errno);
                return std::nullopt;
            }
            for (int attempt = 0;; ++attempt) {
                const std::string leaf = newStagingName();
                if (::linkat(AT_FDCWD, source.c_str(), dir.get(), leaf.c_str(),
                             AT_SYMLINK_FOLLOW) == 0) {
                    stagingLeaf = leaf;
                    break;
                }
                if (errno != EEXIST || attempt == 100)
                    return failure(errno);
            }
        }
        int result = 0;
        if (existing == Existing::Keep) {
            result = ::renameat2(dir.get(), stagingLeaf.c_str(), dir.get(), target.leaf.c_str(),
                                 RENAME_NOREPLACE);
            if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // No atomic no-replace rename here: a link fails just as well on
                // an existing name.
                result =
                    ::linkat(dir.get(), stagingLeaf.c_str(), dir.get(), target.leaf.c_str(), 0);
                if (result == 0)
                    ::unlinkat(dir.get(), stagingLeaf.c_str(), 0);
            }
        } else {
            result = ::renameat(dir.get(), stagingLeaf.c_str(), dir.get(), target.leaf.c_str());
        }
        if (result != 0)
            return failure(errno);
        stagingLeaf.clear();
        return std::nullopt;
    }
};

// Removes what killed writers left in a folder: staging files that no live
// writer holds. Each folder is swept once per sweeper.
class BatchWriter::Sweeper {
public:
    void sweep(int dirFd) {
        struct stat st {};
        if (::fstat(dirFd, &st) != 0)
            return;
        {
            const std::lock_guard lock(mutex_);
            if (!swept_.insert({st.st_dev, st.st_ino}).second)
                return;
        }
        const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listFd < 0)
            return;
        DIR* folder = ::fdopendir(listFd);
        if (!folder) {
            ::close(listFd);
            return;
        }
        while (const dirent* entry = ::readdir(folder)) {
            if (!isStagingName(entry->d_name))
                continue;
            const Fd fd(::openat(dirFd, entry->d_name,
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (fd && lockedUnderName(fd.get(), dirFd, entry->d_name)) // its writer is gone
                ::unlinkat(dirFd, entry->d_name, 0);
        }
        ::closedir(folder);
    }

private:
    std::mutex mutex_;
    std::set<std::pair<dev_t, ino_t>> swept_;
};

namespace {

// The steps before the content is written: where it goes, whether it may, and
// the staging file. nullopt with `inPlace` set when the target is written where it is.
std::optional<WriteError> stage(const QString& name, const QByteArray& bytes, Existing existing,
                                BatchWriter::Sweeper& sweeper, BatchWriter::Staged& staged,
                                bool& inPlace) {
    inPlace = false;
    staged.name = name;
    staged.existing = existing;
    Target& target = staged.target;
    if (auto failed = resolve(encodeName(name).toStdString(), target))
        return failed;
    if (target.exists && existing == Existing::Keep)
        return failure(EEXIST);
    if (target.exists && !S_ISREG(target.st.st_mode)) {
        inPlace = true;
        return writeInPlace(target.path, bytes);
    }
    if (target.exists && ::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0)
        return failure(errno);
    staged.dir.reset(::open(target.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!staged.dir && errno == EACCES) // a folder the user may write but not list
        staged.dir.reset(::open(target.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!staged.dir)
        return failure(errno);
    sweeper.sweep(staged.dir.get());
    return staged.create(bytes);
}

} // namespace

std::optional<WriteError> writeWholeFile(const QString& name, const QByteArray& bytes,
                                         Existing existing) {
    BatchWriter::Sweeper sweeper;
    BatchWriter::Staged staged;
    bool inPlace = false;
    if (auto failed = stage(name, bytes, existing, sweeper, staged, inPlace))
        return failed;
    if (inPlace)
        return std::nullopt;
    if (::fdatasync(staged.file.get()) != 0)
        return failure(errno);
    return staged.publish();
}

// ---- batches ----

namespace {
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
    if (!committer_.joinable()) {
        std::optional<WriteError> outcome;
        if (::fdatasync(staged->file.get()) != 0)
            outcome = failure(errno);
        else
            outcome = staged->publish();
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
            if (syncErrors.count(st.st_dev) == 0)
                syncErrors[st.st_dev] = ::syncfs(staged->file.get()) == 0 ? 0 : errno;
            if (const int error = syncErrors[st.st_dev]) {
                staged->done.set_value(failure(error));
                staged.get()->file.reset();
            }
        }
        // Then each goes in place, and each folder is synced once.
        std::set<std::pair<dev_t, ino_t>> folders;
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
        for (const auto& staged : published) {
            struct stat st {};
            if (::fstat(staged->dir.get(), &st) == 0 &&
                folders.insert({st.st_dev, st.st_ino}).second)
                ::fsync(staged->dir.get()); // O_PATH folders cannot be synced; the files are
        }
        for (auto& staged : published)
            staged->done.set_value(std::nullopt);
    }
}

} // namespace kelvane::platform
