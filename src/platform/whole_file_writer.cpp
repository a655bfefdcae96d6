#include "platform/staged_file.h"

#include "platform/file_names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelvane::platform {

using staging::failure;
using staging::Fd;
using staging::stage;
using staging::Target;

WriteError staging::failure(int code) {
    return {code, systemError(code)};
}

// ---- writing ----

namespace {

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

// The folder part of a path ("." for a bare name).
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The system's rule for links in shared folders: a link in a sticky,
// world-writable folder (as /tmp) is followed only when it belongs to the caller
// or to the folder's owner, so that another user cannot steer a write. It holds
// for every link met on the way to a file, not only the last one.
bool mayFollow(const struct stat& folder, const struct stat& link) {
    if (link.st_uid == ::geteuid())
        return true;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == folder.st_uid;
}

// The text of the link open (O_PATH) as `fd`, or of `name` in the folder `fd`.
std::optional<std::string> readLink(int fd, const char* name = "") {
    std::string link(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(fd, name, link.data(), link.size());
    if (length < 0)
        return std::nullopt;
    link.resize(static_cast<std::size_t>(length));
    return link;
}

// Puts the components of `path` in front of those still to walk, in order.
void pushComponents(const std::string& path, std::deque<std::string>& parts) {
    std::vector<std::string> split;
    for (std::size_t from = 0; from <= path.size();) {
        const auto slash = std::min(path.find('/', from), path.size());
        if (slash > from)
            split.push_back(path.substr(from, slash - from));
        from = slash + 1;
    }
    parts.insert(parts.begin(), split.begin(), split.end());
}

// Opens the folder `path` (O_PATH) one component at a time, without letting
// the system follow any link: each link met, in the path or in what a link
// points at, is followed here only where the shared-folder rule allows it
// (Permission denied otherwise). `hops` counts the links followed.
std::optional<WriteError> openFolder(const std::string& path, Fd& folder, int& hops) {
    constexpr int how = O_PATH | O_CLOEXEC;
    folder.reset(::open(path.starts_with('/') ? "/" : ".", how | O_DIRECTORY));
    if (!folder)
        return failure(errno);
    std::deque<std::string> parts;
    pushComponents(path, parts);
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == ".")
            continue;
        Fd next(::openat(folder.get(), part.c_str(), how | O_NOFOLLOW));
        struct stat st {};
        if (!next || ::fstat(next.get(), &st) != 0)
            return failure(errno);
        if (S_ISDIR(st.st_mode)) {
            folder = std::move(next);
            continue;
        }
        if (!S_ISLNK(st.st_mode))
            return failure(ENOTDIR);
        struct stat in {};
        if (::fstat(folder.get(), &in) != 0)
            return failure(errno);
        if (++hops > 40)
            return failure(ELOOP);
        if (!mayFollow(in, st))
            return failure(EACCES);
        const auto link = readLink(next.get());
        if (!link)
            return failure(errno);
        if (link->starts_with('/')) {
            folder.reset(::open("/", how | O_DIRECTORY));
            if (!folder)
                return failure(errno);
        }
        pushComponents(*link, parts);
    }
    return std::nullopt;
}

} // namespace

static int descriptorNamed(const std::string& path) {
    auto number = [](std::string_view digits) {
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            return -1;
        return std::stoi(std::string(digits));
    };
    if (path == "/dev/stdin")
        return 0;
    if (path == "/dev/stdout")
        return 1;
    if (path == "/dev/stderr")
        return 2;
    for (const std::string& folder :
         {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
          std::string("/proc/thread-self/fd/"), "/proc/" + std::to_string(::getpid()) + "/fd/"})
        if (path.starts_with(folder))
            return number(std::string_view(path).substr(folder.size()));
    return -1;
}

// The caller's own links followed to the name they finally give, stopping at
// a descriptor's name; `path` itself where it is no link.
static std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        if (descriptorNamed(path) >= 0)
            return path;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0)
            return path;
        link.resize(static_cast<std::size_t>(length));
        const auto slash = path.rfind('/');
        path = link.starts_with('/') || slash == std::string::npos
                   ? link
                   : path.substr(0, slash + 1) + link;
    }
    return path;
}

int descriptorNamed(const QString& name) {
    return descriptorNamed(followLinks(encodeName(name).toStdString()));
}

QString linkedName(const QString& name) {
    return decodeName(followLinks(encodeName(name).toStdString()));
}

bool regularFileExists(const QString& name) {
    struct stat st {};
    return descriptorNamed(name) < 0 && !name.isEmpty() &&
           ::stat(encodeName(name).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Where a write to `path` goes. Links are followed to the name they finally
// give, each under the shared-folder rule, and the folder that holds that name
// is kept open as the walk found it.
std::optional<WriteError> resolve(std::string path, Target& target) {
    for (int hops = 0;;) {
        if (const int fd = descriptorNamed(path); fd >= 0) {
            target.descriptor = fd;
            target.path = path;
            return std::nullopt;
        }
        const auto slash = path.rfind('/');
        target.dir = folderOf(path);
        target.leaf = slash == std::string::npos ? path : path.substr(slash + 1);
        if (auto failed = openFolder(target.dir, target.folder, hops))
            return failed;
        if (target.leaf.empty())
            return failure(EISDIR);
        struct stat st {};
        if (::fstatat(target.folder.get(), target.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return failure(errno);
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            target.exists = true;
            target.st = st;
            break;
        }
        struct stat folder {};
        if (::fstat(target.folder.get(), &folder) != 0)
            return failure(errno);
        if (++hops > 40)
            return failure(ELOOP);
        if (!mayFollow(folder, st))
            return failure(EACCES);
        const auto link = readLink(target.folder.get(), target.leaf.c_str());
        if (!link)
            return failure(errno);
        path = link->starts_with('/') || slash == std::string::npos
                   ? *link
                   : path.substr(0, slash + 1) + *link;
    }
    target.path = path;
    if (target.exists && S_ISDIR(target.st.st_mode))
        return failure(EISDIR);
    return std::nullopt;
}

// An open descriptor: written through as it was opened (an appending one
// appends), and left open.
std::optional<WriteError> writeToDescriptor(int fd, const QByteArray& bytes) {
    if (::fcntl(fd, F_GETFL) < 0)
        return failure(errno);
    return writeAll(fd, bytes);
}

std::string procPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The hook a test runs between a target's checks and its opening in place.
std::function<void()>& beforeOpenInPlace() {
    static std::function<void()> hook;
    return hook;
}

// True when `st` is the file that the walk checked.
bool sameFile(const struct stat& st, const struct stat& checked) {
    return st.st_dev == checked.st_dev && st.st_ino == checked.st_ino;
}

// The name no longer stands for the file that was checked.
WriteError swapped() {
    return {ESTALE, QStringLiteral("The file was replaced while it was being opened")};
}

// A socket in the held folder: connected to through that folder's descriptor,
// never through the path text, whose folders may have changed since the walk.
std::optional<WriteError> connectTo(const Target& target, Fd& fd) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = procPath(target.folder.get()) + "/" + target.leaf;
    if (path.size() >= sizeof address.sun_path)
        return failure(ENAMETOOLONG);
    std::copy(path.begin(), path.end(), address.sun_path);
    fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return failure(errno);
    // The leaf may have been swapped for a link between the walk and the
    // connection: the name must still be the socket that was checked.
    struct stat now {};
    if (::fstatat(target.folder.get(), target.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(errno);
    if (!S_ISSOCK(now.st_mode) || !sameFile(now, target.st)) {
        fd.reset(-1);
        return swapped();
    }
    return std::nullopt;
}

// A device, a FIFO, a socket, opened to be written where it is: the leaf in the
// held folder, no link followed, and only when it still is the file that was
// checked. Nothing is truncated (a device or a FIFO has nothing to cut), so a
// file swapped in meanwhile is left whole. The open never waits (a FIFO with no
// reader fails at once); the writes then do.
std::optional<WriteError> openInPlace(const Target& target, Fd& fd) {
    if (beforeOpenInPlace())
        beforeOpenInPlace()();
    if (S_ISSOCK(target.st.st_mode))
        return connectTo(target, fd);
    fd.reset(::openat(target.folder.get(), target.leaf.c_str(),
                      O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return failure(errno);
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        return failure(errno);
    if (S_ISREG(opened.st_mode) || !sameFile(opened, target.st)) {
        fd.reset(-1);
        return swapped();
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return std::nullopt;
}

std::optional<WriteError> writeInPlace(const Target& target, const QByteArray& bytes) {
    Fd fd;
    if (auto failed = openInPlace(target, fd))
        return failed;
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

} // namespace

// ---- a new file staged beside its target ----

// Makes the new name durable. A folder opened by path alone (one the user
// may write but not list) cannot be synced: the file itself is.
std::optional<WriteError> BatchWriter::Staged::syncFolder() const {
    if (dirSyncable && ::fsync(dir.get()) != 0)
        return failure(errno);
    return std::nullopt;
}

BatchWriter::Staged::~Staged() {
    if (!stagingLeaf.empty())
        ::unlinkat(dir.get(), stagingLeaf.c_str(), 0);
}

// Creates the file with the target's mode (and owner where allowed) before
// any byte is written, then writes `bytes`.
std::optional<WriteError> BatchWriter::Staged::create(const QByteArray& bytes) {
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

std::optional<WriteError> BatchWriter::Staged::createNamed(mode_t mode) {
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
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno != EWOULDBLOCK) {
            const int error = errno; // no locks on this file system: leave nothing
            ::unlinkat(dir.get(), leaf.c_str(), 0);
            return failure(error);
        }
        if (!lockedUnderName(fd.get(), dir.get(), leaf.c_str()))
            continue;
        file = std::move(fd);
        stagingLeaf = leaf;
        return std::nullopt;
    }
    return failure(EEXIST);
}

// Puts the (durable) file in place under the target's name.
std::optional<WriteError> BatchWriter::Staged::publish() {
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
            if (::linkat(AT_FDCWD, source.c_str(), dir.get(), leaf.c_str(), AT_SYMLINK_FOLLOW) ==
                0) {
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
            result = ::linkat(dir.get(), stagingLeaf.c_str(), dir.get(), target.leaf.c_str(), 0);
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

void BatchWriter::Sweeper::sweep(int dirFd) {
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
        constexpr int how = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        Fd fd(::openat(dirFd, entry->d_name, O_RDONLY | how));
        if (!fd && errno == EACCES) // the caller's own leftover of a write-only target
            fd.reset(::openat(dirFd, entry->d_name, O_WRONLY | how));
        if (fd && lockedUnderName(fd.get(), dirFd, entry->d_name)) // its writer is gone
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(folder);
}

namespace {

// Where a write's bytes go.
enum class Where { Staged, Descriptor, InPlace };

// The steps before the content is written: where it goes, whether it may, and
// the folder of the staging file.
std::optional<WriteError> prepare(const QString& name, Existing existing,
                                  BatchWriter::Sweeper& sweeper, BatchWriter::Staged& staged,
                                  Where& where) {
    staged.name = name;
    staged.existing = existing;
    Target& target = staged.target;
    if (auto failed = resolve(encodeName(name).toStdString(), target))
        return failed;
    // Only a regular file is kept or replaced; anything else takes the bytes as
    // it is (a terminal, a pipe, a device, an open descriptor).
    if (target.descriptor >= 0) {
        where = Where::Descriptor;
        return ::fcntl(target.descriptor, F_GETFL) < 0 ? std::optional(failure(errno))
                                                       : std::nullopt;
    }
    if (target.exists && !S_ISREG(target.st.st_mode)) {
        where = Where::InPlace;
        return std::nullopt;
    }
    where = Where::Staged;
    if (target.exists && existing == Existing::Keep)
        return failure(EEXIST);
    if (target.exists &&
        ::faccessat(target.folder.get(), target.leaf.c_str(), W_OK, AT_EACCESS) != 0)
        return failure(errno);
    staged.dir.reset(::openat(target.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    staged.dirSyncable = bool(staged.dir);
    if (!staged.dir && errno == EACCES) // a folder the user may write but not list
        staged.dir = std::move(target.folder);
    if (!staged.dir)
        return failure(errno);
    sweeper.sweep(staged.dir.get());
    return std::nullopt;
}

} // namespace

// Prepares and writes `bytes`: into the staging file, or at once where the
// target takes them in place (`inPlace` set).
std::optional<WriteError> staging::stage(const QString& name, const QByteArray& bytes,
                                         Existing existing, BatchWriter::Sweeper& sweeper,
                                         BatchWriter::Staged& staged, bool& inPlace) {
    Where where = Where::Staged;
    if (auto failed = prepare(name, existing, sweeper, staged, where))
        return failed;
    inPlace = where != Where::Staged;
    switch (where) {
    case Where::Descriptor:
        return writeToDescriptor(staged.target.descriptor, bytes);
    case Where::InPlace:
        return writeInPlace(staged.target, bytes);
    case Where::Staged:
        break;
    }
    return staged.create(bytes);
}

// ---- one output written piece by piece ----

struct OutputFile::State {
    BatchWriter::Sweeper sweeper;
    BatchWriter::Staged staged;
    Where where = Where::Staged;
    Fd inPlace;  // a device, a FIFO, a socket
    int fd = -1; // where the pieces go
};

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() = default;

std::optional<WriteError> OutputFile::open(const QString& name, Existing existing) {
    state_ = std::make_unique<State>();
    State& s = *state_;
    if (auto failed = prepare(name, existing, s.sweeper, s.staged, s.where))
        return failed;
    switch (s.where) {
    case Where::Descriptor:
        s.fd = s.staged.target.descriptor;
        return std::nullopt;
    case Where::InPlace:
        if (auto failed = openInPlace(s.staged.target, s.inPlace))
            return failed;
        s.fd = s.inPlace.get();
        return std::nullopt;
    case Where::Staged:
        break;
    }
    if (auto failed = s.staged.create({}))
        return failed;
    s.fd = s.staged.file.get();
    return std::nullopt;
}

std::optional<WriteError> OutputFile::write(std::string_view bytes) {
    return writeAll(state_->fd,
                    QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::optional<WriteError> OutputFile::commit() {
    State& s = *state_;
    if (s.where == Where::Descriptor)
        return std::nullopt;
    if (s.where == Where::InPlace) {
        if (const int error = s.inPlace.close())
            return failure(error);
        return std::nullopt;
    }
    if (::fdatasync(s.fd) != 0)
        return failure(errno);
    if (auto failed = s.staged.publish())
        return failed;
    return s.staged.syncFolder();
}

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
    if (auto failed = staged.publish())
        return failed;
    return staged.syncFolder();
}

namespace testing {

void setBeforeOpenInPlace(std::function<void()> hook) {
    beforeOpenInPlace() = std::move(hook);
}

} // namespace testing

} // namespace kelvane::platform
