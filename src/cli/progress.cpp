/*
 * Draws one status line in place by returning to column 0 and erasing what is there. drawn_
 * records whether the line is up, so clear() writes nothing otherwise and the next update() brings
 * it back.
 */
#include "cli/progress.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace kelvane::cli {

Progress::Progress(StdStream& err, int total, bool shown)
    : err_(err), total_(total), shown_(shown && total > 1) {
    update(0);
}

void Progress::update(int done) {
    if (!shown_)
        return;
    std::string line = "\r\033[K" + std::to_string(done) + '/' + std::to_string(total_) + " files";
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    // Before the first file is done the rate would be 0, and the time left divides by it.
    if (done > 0 && seconds > 0) {
        const double rate = done / seconds;
        char text[64];
        std::snprintf(text, sizeof text, "  %.1f files/s", rate);
        line += text;
        // At 12 of 40 and 3.1 files/s, 28 / 3.1 rounds to 9 seconds, printed as 0:09.
        const long left = std::lround((total_ - done) / rate);
        std::snprintf(text, sizeof text, "  %ld:%02ld left", left / 60, left % 60);
        line += text;
    }
    err_.putRaw(line);
    err_.flush();
    drawn_ = true;
}

void Progress::clear() {
    if (drawn_)
        err_.putRaw("\r\033[K");
    drawn_ = false;
}

} // namespace kelvane::cli
