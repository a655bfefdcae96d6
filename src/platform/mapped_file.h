// A whole input file as bytes in memory, mapped rather than read, so that a
// recording of any length costs no copy and is paged in as it is used.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvane::platform {

// A regular file mapped read-only (links followed). The open never waits: a
// FIFO or a device is refused with "not a regular file", as InputFile refuses
// it. An empty file maps to no bytes (bytes() is empty).
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    // False with the system's reason in error(). A second open drops the first mapping.
    bool open(const QString& name);
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    QString error() const { return error_; }

private:
    void close();

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    QString error_;
};

} // namespace kelvane::platform
