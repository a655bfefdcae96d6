// Standard output and error with every write checked: output that is lost (a
// full disk, a closed pipe) is noticed and reported, not taken for success.
#pragma once

#include "platform/file_names.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include <unistd.h>

namespace kelvane::cli {

class StdStream {
public:
    explicit StdStream(std::FILE* stream) : stream_(stream), terminal_(isatty(fileno(stream))) {}

    // Text from the program and the files it reads: on a terminal, control
    // characters other than line ends are shown escaped, so that a file's bytes
    // cannot drive the terminal. Elsewhere the bytes go out as they are.
    void putText(std::string_view text) {
        if (terminal_)
            putRaw(platform::terminalSafe(text));
        else
            putRaw(text);
    }
    void putRaw(std::string_view bytes) {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size())
            note();
    }
    void flush() {
        if (std::fflush(stream_) != 0)
            note();
    }
    // Flushes; returns the first error number met, 0 when all went out.
    int close() {
        flush();
        if (error_ == 0 && std::ferror(stream_))
            error_ = EIO;
        return error_;
    }

private:
    void note() {
        if (error_ == 0)
            error_ = errno != 0 ? errno : EIO;
    }

    std::FILE* stream_;
    bool terminal_;
    int error_ = 0;
};

} // namespace kelvane::cli
