/*
 * Lists the regular files under the given paths, with size and modification time, without opening
 * them. walk makes each path absolute and hands folders to a Walker, which keeps its own stack of
 * folders to visit, reads each one's names through namesIn and looks at them relative to the open
 * folder. What is found or cannot be read goes into the one Walked that walk returns; errors are
 * also reported as they occur, and the walk goes on.
 */
#include "catalog/walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::catalog {

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::string reason(int code) {
    return std::strerror(code);
}

// The root folder already ends in a slash: / and a give /a, not //a.
std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? folder + name : folder + '/' + name;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Opens the folder `path` and lists its names, sorted; returns the folder's
// descriptor, or -1 with errno set when it cannot be read.
int namesIn(const std::string& path, bool followLink, std::vector<std::string>& names) {
    // A subfolder swapped for a link since it was listed fails to open instead of being followed.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    const int fd = open(path.c_str(), flags);
    if (fd < 0)
        return -1;
    // closedir closes the descriptor it was given, so the listing gets a copy and fd stays open
    // for the caller, who must close it.
    const int listFd = dup(fd);
    std::unique_ptr<DIR, DirCloser> dir(listFd >= 0 ? fdopendir(listFd) : nullptr);
    if (!dir) {
        // close may change errno, which the caller reads.
        const int code = errno;
        if (listFd >= 0)
            close(listFd);
        close(fd);
        errno = code;
        return -1;
    }
    // readdir returns null both at the end and on an error; errno, zeroed before each call, tells
    // them apart.
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names.emplace_back(name);
        errno = 0;
    }
    if (errno != 0) {
        const int code = errno;
        close(fd);
        errno = code;
        return -1;
    }
    std::sort(names.begin(), names.end());
    return fd;
}

class Walker {
public:
    Walker(Walked& out, const std::function<void(const std::string&)>& report,
           const std::atomic<bool>* cancel)
        : out_(out), report_(report), cancel_(cancel) {}

    void folder(const std::string& path) {
        std::vector<std::string> pending{path};
        while (!pending.empty() && !cancelled()) {
            const std::string current = std::move(pending.back());
            pending.pop_back();
            std::vector<std::string> names;
            // Links are followed for the starting folder alone.
            const int fd = namesIn(current, current == path, names);
            if (fd < 0) {
                unreadable(current, errno);
                continue;
            }
            // Pushed in reverse below: of a and b, a ends on top of the stack and is visited
            // first.
            std::vector<std::string> subfolders;
            for (const std::string& name : names) {
                struct stat st {};
                if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    unreadable(joined(current, name), errno);
                    continue;
                }
                if (S_ISDIR(st.st_mode)) {
                    subfolders.push_back(joined(current, name));
                    continue;
                }
                // A link counts for the file it leads to; one to a folder is not followed.
                if (S_ISLNK(st.st_mode) && fstatat(fd, name.c_str(), &st, 0) != 0)
                    continue; // a dangling link
                // For a link, st now describes its target: a link to a folder fails this test, and
                // one to a file is listed under the link's path with the target's size and time.
                if (S_ISREG(st.st_mode))
                    file(joined(current, name), st);
            }
            close(fd);
            // Depth first, in name order.
            pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
        }
    }

    void file(const std::string& path, const struct stat& st) {
        out_.files.push_back(
            {path, static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim)});
    }

    void unreadable(const std::string& path, int code) {
        out_.unreadable.push_back(path);
        report_(path + ": " + reason(code));
    }

    bool cancelled() const { return cancel_ && cancel_->load(); }

private:
    Walked& out_;
    const std::function<void(const std::string&)>& report_;
    const std::atomic<bool>* cancel_;
};

} // namespace

std::string absoluteClean(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        std::string cwd(4096, '\0');
        // The buffer doubles until the working folder's name fits.
        while (!getcwd(cwd.data(), cwd.size()) && errno == ERANGE)
            cwd.resize(cwd.size() * 2);
        cwd.resize(std::strlen(cwd.c_str()));
        full = cwd + '/' + path;
    }
    std::vector<std::string> parts;
    std::size_t at = 0;
    // The last part ends at full.size(), hence <=. For /a/./b//../c: a and b are kept, .. drops b,
    // c is added, giving /a/c.
    while (at <= full.size()) {
        const std::size_t slash = std::min(full.find('/', at), full.size());
        const std::string part = full.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string clean;
    for (const std::string& part : parts)
        clean += '/' + part;
    return clean.empty() ? "/" : clean;
}

bool isUnder(const std::string& path, const std::string& root) {
    if (root == "/")
        return !path.empty() && path[0] == '/';
    // The slash test keeps /a/bc from counting as inside /a/b.
    return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

Walked walk(const std::vector<std::string>& paths,
            const std::function<void(const std::string&)>& report,
            const std::atomic<bool>* cancel) {
    Walked out;
    Walker walker(out, report, cancel);
    for (const std::string& given : paths) {
        const std::string root = absoluteClean(given);
        out.roots.push_back(root);
        struct stat st {};
        // A path named by the user is followed, a link among them too.
        if (stat(root.c_str(), &st) != 0) {
            // Kept apart because scan removes the rows of a missing root but keeps those under an
            // unreadable one.
            if (errno == ENOENT)
                out.missingRoots.push_back(root);
            else
                walker.unreadable(root, errno);
            continue;
        }
        if (S_ISDIR(st.st_mode))
            walker.folder(root);
        else if (S_ISREG(st.st_mode))
            walker.file(root, st);
        if (walker.cancelled())
            break;
    }
    return out;
}

} // namespace kelvane::catalog
