// Serving the event queue from inside long work on the GUI thread.
#pragma once

#include <QElapsedTimer>

namespace kelvane::platform {

// Handles every pending event without waiting for new ones.
void processMessages();

// Splits long work into slices: due() turns true once a slice's time is used up.
class TimeSlice {
public:
    explicit TimeSlice(qint64 nanoseconds) : length_(nanoseconds) { timer_.start(); }
    bool due() const { return timer_.nsecsElapsed() >= length_; }
    void restart() { timer_.start(); }
    void setLength(qint64 nanoseconds) { length_ = nanoseconds; }

private:
    QElapsedTimer timer_;
    qint64 length_;
};

} // namespace kelvane::platform
