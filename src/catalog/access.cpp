#include "catalog/access.h"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::catalog {

namespace {

// Whether the permission bits of `st` let anyone write. A file marked read-only
// is left so even by a user the system would let write it (root).
bool marksWritable(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

std::string folderOf(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

// Whether the header of `file` says it is in WAL mode. A run leaves its
// catalogue in rollback mode, which readers need no write access for; one in
// WAL mode is being written, was left by a killed run, or by an older program.
bool leftInWal(const std::string& file) {
    unsigned char header[20] = {};
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool whole = ::pread(fd, header, sizeof header, 0) == sizeof header;
    ::close(fd);
    return whole && std::memcmp(header, "SQLite format 3", 16) == 0 && header[18] == 2 &&
           header[19] == 2;
}

} // namespace

bool markedReadOnly(const std::string& file) {
    struct stat st {};
    return (stat(folderOf(file).c_str(), &st) == 0 && !marksWritable(st)) ||
           (stat(file.c_str(), &st) == 0 && !marksWritable(st));
}

bool mayWrite(const std::string& file) {
    if (markedReadOnly(file) || access(folderOf(file).c_str(), W_OK) != 0)
        return false;
    return access(file.c_str(), W_OK) == 0 || errno == ENOENT; // made there
}

std::string uriOf(const std::string& file, const char* mode) {
    std::string path = file;
    if (path.empty() || path.front() != '/') {
        char* here = getcwd(nullptr, 0);
        path = std::string(here ? here : ".") + '/' + path;
        std::free(here);
    }
    static const char* const HEX = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::strchr("/-._~", c))
            uri += c;
        else
            uri += {'%', HEX[byte >> 4], HEX[byte & 0xF]};
    }
    return uri + "?mode=" + mode;
}

std::string readOnlyUri(const std::string& file) {
    std::string uri = uriOf(file, "ro");
    struct stat st {};
    const bool journalThere = stat((file + "-wal").c_str(), &st) == 0;
    const bool journalHoldsRows = journalThere && st.st_size > 0;
    if ((!journalHoldsRows && markedReadOnly(file)) || (!journalThere && leftInWal(file)))
        uri += "&immutable=1";
    return uri;
}

void leaveForReaders(sqlite3* db) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
}

} // namespace kelvane::catalog
