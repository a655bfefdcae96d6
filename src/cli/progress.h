// The progress of a command that works through many files, on standard error
// when it is a terminal: "12/40 files  3.1 files/s  0:09 left", redrawn in
// place and cleared at the end or before any other output.
#pragma once

#include "cli/std_stream.h"

#include <chrono>

namespace kelvane::cli {

class Progress {
public:
    // Shows nothing unless `shown` (a terminal, no --quiet) and there is more
    // than one file.
    Progress(StdStream& err, int total, bool shown);
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` files of the total are through.
    void update(int done);
    // Takes the line away, before other output and at the end.
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    StdStream& err_;
    int total_;
    bool shown_;
    bool drawn_ = false;
    Clock::time_point start_ = Clock::now();
};

} // namespace kelvane::cli
