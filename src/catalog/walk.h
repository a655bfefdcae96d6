// Finds the files under folders: links to folders are never followed (so a
// walk always ends), FIFOs, devices and sockets are passed over without being
// opened, and a folder that cannot be read is reported while the walk goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvane::catalog {

// A regular file as the walk found it. Paths are the system's bytes.
struct FileEntry {
    std::string path; // absolute
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0; // modification time in nanoseconds since 1970
};

struct Walked {
    std::vector<std::string> roots;        // the paths asked for, absolute and clean
    std::vector<FileEntry> files;          // in the order found: each folder's names sorted
    std::vector<std::string> unreadable;   // folders and roots that could not be read
    std::vector<std::string> missingRoots; // roots that do not exist
};

// `path` made absolute (from the working folder) with "." and ".." and doubled
// slashes taken out, as text alone (links are not resolved).
std::string absoluteClean(const std::string& path);

// Walks `paths` (folders and files). `report` gets "PATH: reason" for each that
// cannot be read. Stops early once `cancel` is set.
Walked walk(const std::vector<std::string>& paths,
            const std::function<void(const std::string&)>& report,
            const std::atomic<bool>* cancel = nullptr);

// True when `path` is `root` or lies inside it.
bool isUnder(const std::string& path, const std::string& root);

} // namespace kelvane::catalog
