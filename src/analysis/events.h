// Events in a span of a recording: runs beyond a level (entered with
// hysteresis), spikes against the local median, clipping at the converter's
// rails and flat runs. The detectors asked for run together in one pass over
// the span's blocks of samples, each linear in the span's length and passing
// over the blocks that cannot hold its events; the spike detector keeps nine
// samples in order where it looks. Plain values in counts and sample
// positions: the caller turns them into units and seconds.
#pragma once

#include "analysis/statistics.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvane::analysis {

enum class EventKind { Above, Below, Spike, Clipped, Flat };

// "above", "below", "spike", "clipped", "flat".
const char* kindName(EventKind kind);

struct Event {
    EventKind kind = EventKind::Above;
    std::size_t first = 0, last = 0; // the first and last sample of the event, inclusive
    // Sample positions. Above and below: where the line from the first (last)
    // sample to its outer neighbour crosses the level, as edges are placed; the
    // sample's own position where the run touches the span's edge. Others: the
    // first and last sample.
    double start = 0, end = 0;
    // In counts: the sample furthest beyond the level (above, below), furthest
    // from its local median (spike), or the run's value (clipped, flat).
    double extreme = 0;
    friend bool operator==(const Event&, const Event&) = default;
};

// A level in counts. `upward`: runs of samples at or above it; else at or below
// (a recording whose units fall as its counts rise looks for "above" in its
// units as a run of low counts).
struct Level {
    double counts = 0;
    bool upward = true;
};

struct Detectors {
    std::optional<Level> above, below;
    // Counts: a run ends when the signal is strictly past the level by more than
    // this, back on the near side. None: 1 % of the span's range.
    std::optional<double> hysteresis;
    // K: samples further than K x sigma from the median of their 9-sample
    // neighbourhood, sigma = 1.4826 x the span's median absolute deviation.
    std::optional<double> spike;
    bool clipped = false; // runs of 3 or more samples at the rails
    int bits = 16; // the converter's: rails at +-2^(bits-1) for 8..32, else the 16-bit limits
    std::size_t flat = 0;   // runs of this many (2 or more) equal samples; 0: none
    double minDuration = 0; // in samples: events whose end - start is less are dropped
};

// The rails of a converter of `bits` bits (8..32; anything else is 16-bit).
// Float samples have theirs at -1 and 1, whatever `bits` says.
struct Rails {
    double bottom = -32768, top = 32767;
};
Rails railsOf(int bits);

// The events of `span` of `samples`, ordered by their first sample, then by
// kind in the order of EventKind.
std::vector<Event> findEvents(const Samples& samples, Span span, const Detectors& detectors);

// What a user asks for, as `find` and the window's Find Events take it.
struct EventSettings {
    std::optional<double> above, below; // in the recording's units, or counts (see `counts`)
    bool counts = false;                // levels and hysteresis in counts
    std::optional<double> hysteresis;   // as the levels; none: 1 % of the span's range
    std::optional<double> spike;        // K
    bool clipped = false;
    std::size_t flat = 0;   // 0: none; else at least 2
    double minDuration = 0; // seconds
    bool any() const { return above || below || spike || clipped || flat > 0; }
};

// The detectors for `settings` on a recording with these units per count (0:
// none usable: levels are counts), period (0: none) and converter bits;
// nullopt with the reason in `why` where the settings cannot apply.
std::optional<Detectors> detectorsFor(const EventSettings& settings, double unitsPerCount,
                                      double secondsPerSample, int bits, QString& why);

} // namespace kelvane::analysis
