// The loop that takes the samples after a header into the sample buffer and lists
// them, 21 values to a line.
#pragma once

#include "reading/read_state.h"

#include <QByteArray>

namespace kelvane {

struct SamplesTaken {
    int count = 0;        // samples taken into the buffer and listed
    bool stopped = false; // the view asked to stop before the data ran out
};

// Takes up to `bound` little-endian 16-bit samples from `data` (a lone last byte
// is not a sample) into `buffer` from index 0, lists each, asks the view after
// each whether to stop, then lists "Data points read: " and the count.
SamplesTaken listSamples(const QByteArray& data, int bound, std::int16_t* buffer, ReadView& view);

} // namespace kelvane
