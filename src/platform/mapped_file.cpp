/*
 * Maps a whole regular file read-only and owns that mapping until the next open or the destructor.
 * Each open drops the old mapping first, so a failed one leaves bytes() empty and earlier spans
 * dangling.
 */
#include "platform/mapped_file.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdint>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::platform {

MappedFile::~MappedFile() {
    close();
}

void MappedFile::close() {
    if (data_ != nullptr)
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

bool MappedFile::open(const QString& name) {
    close();
    error_.clear();
    const int fd = openRegularFile(name, error_);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error_ = systemError(errno);
        ::close(fd);
        return false;
    }
    if (st.st_size <= 0) { // nothing to map: mmap refuses a length of 0
        ::close(fd);
        return true;
    }
    // With a 32-bit size_t, the cast below would turn a length of 2^32 + 5 into 5 and map only the
    // start.
    if (static_cast<std::uintmax_t>(st.st_size) > SIZE_MAX) {
        error_ = systemError(EFBIG);
        ::close(fd);
        return false;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // Saved at once, because the close that follows may overwrite errno.
    const int mapError = errno;
    ::close(fd); // the mapping keeps the file
    if (at == MAP_FAILED) {
        error_ = systemError(mapError);
        return false;
    }
    ::madvise(at, size, MADV_SEQUENTIAL);
    data_ = static_cast<const std::uint8_t*>(at);
    size_ = size;
    return true;
}

} // namespace kelvane::platform
