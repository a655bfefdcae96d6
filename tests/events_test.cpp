// The event detectors against small signals whose events are known by hand,
// and against generated signals with a known number of events.
#include "analysis/events.h"
#include "support/fixtures.h"
#include "tools/signal_shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <tuple>

namespace kelvane::analysis {
// Readable events in test failures.
void PrintTo(const Event& e, std::ostream* os) {
    *os << kindName(e.kind) << " [" << e.first << ", " << e.last << "] " << e.start << ".." << e.end
        << " extreme " << e.extreme;
}
} // namespace kelvane::analysis

namespace {

using namespace kelvane;
using namespace kelvane::analysis;

using K = EventKind;

// Sets just the above level and the hysteresis. Leaving the second argument out keeps the field
// empty, which is not the same as 0: empty means the default of 1 % of the span's range, 0 means
// that any sample short of the level ends the run.
Detectors above(double level, std::optional<double> hysteresis = {}) {
    Detectors d;
    d.above = Level{level, true};
    d.hysteresis = hysteresis;
    return d;
}

// The mirror of above(): with false in the Level, counts at or under it are beyond it, so a run
// lasts while the signal stays low.
Detectors below(double level, std::optional<double> hysteresis = {}) {
    Detectors d;
    d.below = Level{level, false};
    d.hysteresis = hysteresis;
    return d;
}

// The bits choose the rails through railsOf, so the same samples can be clipped at one width and
// ordinary at another.
Detectors clipped(int bits) {
    Detectors d;
    d.clipped = true;
    d.bits = bits;
    return d;
}

Detectors spikes(double k) {
    Detectors d;
    d.spike = k;
    return d;
}

// n counts samples, while minDuration is compared with an event's end minus its start. Four equal
// samples at 1..4 therefore last 3, not 4: flat(3, 3) keeps them and drops the three equal samples
// at 5..7, which last 2.
Detectors flat(std::size_t n, double minDuration = 0) {
    Detectors d;
    d.flat = n;
    d.minDuration = minDuration;
    return d;
}

TEST(Events, SmallSignalsGiveTheirKnownEvents) {
    // One signal with the complete list of events it must give, in the order findEvents returns
    // them. An event's fields are kind, first and last sample, start and end time in samples, and
    // the extreme in counts.
    struct Case {
        const char* what;
        std::vector<std::int16_t> samples;
        std::optional<Span> span; // none: all
        Detectors detectors;
        std::vector<Event> events;
    };
    // The line from 0 at sample 1 to 600 at sample 2 reaches 500 after 500/600 of the step. The
    // line from 610 at sample 6 to 0 at sample 7 has 110 of its 610 counts to fall before it is
    // back at 500.
    const double enter = 1 + 500.0 / 600, leave = 6 + 110.0 / 610; // crossings of 500
    Detectors aboveAndFlat = above(500, 0);
    aboveAndFlat.flat = 2;
    Detectors invertedUnits;
    // The direction belongs to the counts and the kind to the field that was set: -600 is beyond
    // this level, and the event is still named Above. Hysteresis is left empty, so it is 1 % of
    // the 900 counts of range, 9 counts.
    invertedUnits.above = Level{-500, false}; // units = -counts: above 500 units
    for (const Case& c : std::vector<Case>{
             {"a run above the level: times where the lines cross it",
              {0, 0, 600, 495, 505, 490, 610, 0},
              {},
              above(500, 20),
              {{K::Above, 2, 6, enter, leave, 610}}},
             {"without hysteresis the same signal makes three runs",
              {0, 0, 600, 495, 505, 490, 610, 0},
              {},
              above(500, 0),
              {{K::Above, 2, 2, enter, 2 + 100.0 / 105, 600},
               {K::Above, 4, 4, 3 + 5.0 / 10, 4 + 5.0 / 15, 505},
               {K::Above, 6, 6, 5 + 10.0 / 120, leave, 610}}},
             {"a sample exactly at the level is in the run",
              {0, 500, 0},
              {},
              above(500, 0),
              {{K::Above, 1, 1, 1, 1, 500}}},
             {"hysteresis: a dip below the level by exactly X does not end the run",
              {0, 600, 480, 600, 479, 0},
              {},
              above(500, 20),
              {{K::Above, 1, 3, 500.0 / 600, 3 + 100.0 / 121, 600}}},
             {"runs touching the span's first and last sample take those samples' times",
              {700, 800, 0, 0, 900},
              {},
              above(500, 0),
              {{K::Above, 0, 1, 0, 1 + 300.0 / 800, 800},
               {K::Above, 4, 4, 3 + 500.0 / 900, 4, 900}}},
             {"a span's edges count as the recording's",
              {700, 800, 0, 0, 900},
              Span{1, 3},
              above(500, 0),
              {{K::Above, 1, 1, 1, 1 + 300.0 / 800, 800}}},
             {"below: the lowest sample is the extreme",
              {0, -600, -900, -700, 0},
              {},
              below(-500, 0),
              {{K::Below, 1, 3, 500.0 / 600, 3 + 200.0 / 700, -900}}},
             {"above in falling units is a run of low counts, named above",
              {0, -600, -900, -700, 0},
              {},
              invertedUnits,
              {{K::Above, 1, 3, 500.0 / 600, 3 + 200.0 / 700, -900}}},
             {"default hysteresis: 1 % of the span's range (10 counts here)",
              {0, 1000, 495, 1000, 489, 0},
              {},
              above(500),
              {{K::Above, 1, 3, 0.5, 3 + 500.0 / 511, 1000}}},
             {"12-bit rails: runs of three or more at either rail",
              {0, 2047, 2047, 2047, 0, -2048, -2048, 0, -2048, -2048, -2048, -2048},
              {},
              clipped(12),
              {{K::Clipped, 1, 3, 1, 3, 2047}, {K::Clipped, 8, 11, 8, 11, -2048}}},
             {"16-bit rails: a 12-bit rail is an ordinary value",
              {32767, 32767, 32767, 2047, 2047, 2047, -32768, -32768, -32768},
              {},
              clipped(16),
              {{K::Clipped, 0, 2, 0, 2, 32767}, {K::Clipped, 6, 8, 6, 8, -32768}}},
             {"Bits outside 8..15 means the 16-bit rails",
              {127, 127, 127, 32767, 32767, 32767},
              {},
              clipped(7),
              {{K::Clipped, 3, 5, 3, 5, 32767}}},
             {"8-bit rails",
              {-128, -128, -128, 127, 127},
              {},
              clipped(8),
              {{K::Clipped, 0, 2, 0, 2, -128}}},
             {"flat: runs of N or more equal samples",
              {1, 2, 2, 2, 2, 3, 3, 3, 5},
              {},
              flat(3),
              {{K::Flat, 1, 4, 1, 4, 2}, {K::Flat, 5, 7, 5, 7, 3}}},
             {"a flat run is cut by the span",
              {2, 2, 2, 2, 2, 3},
              Span{2, 5},
              flat(3),
              {{K::Flat, 2, 4, 2, 4, 2}}},
             {"flat: a run longer than the span is none, however long",
              {5, 5, 7},
              {},
              flat(std::numeric_limits<std::size_t>::max()),
              {}},
             {"--min-duration drops shorter events",
              {1, 2, 2, 2, 2, 3, 3, 3, 5},
              {},
              flat(3, 3),
              {{K::Flat, 1, 4, 1, 4, 2}}},
             {"several detectors: ordered by first sample, then kind",
              {0, 600, 600, 0, 0},
              {},
              aboveAndFlat,
              {{K::Above, 1, 2, 500.0 / 600, 2 + 100.0 / 600, 600},
               {K::Flat, 1, 2, 1, 2, 600},
               {K::Flat, 3, 4, 3, 4, 0}}},
             {"spike: most samples equal: sigma is 0, any sample off its median counts; neighbours "
              "join",
              {0, 0, 0, 0, 100, 0, 0, 0, 0, 7, 7, 0},
              {},
              spikes(1),
              {{K::Spike, 4, 4, 4, 4, 100}, {K::Spike, 9, 10, 9, 10, 7}}},
             {"spike: a span shorter than the neighbourhood takes what it has",
              {9, 0, 0, 50, 0},
              Span{1, 4},
              spikes(1),
              {{K::Spike, 3, 3, 3, 3, 50}}},
             {"a dip back past the level among samples short of it ends the run, wherever it "
              "lies",
              [] {
                  // 495 lies between 480 and 500, so these samples neither start a run nor end
                  // one. Only the single 0 at sample 100 separates the two peaks; without it the
                  // result would be one run from 63 to 150.
                  std::vector<std::int16_t> x(200, 495); // short of 500, not back past 480
                  x[63] = x[150] = 600;
                  x[100] = 0;
                  return x;
              }(),
              {},
              above(500, 20),
              {{K::Above, 63, 63, 62 + 5.0 / 105, 63 + 100.0 / 105, 600},
               {K::Above, 150, 150, 149 + 5.0 / 105, 150 + 100.0 / 105, 600}}},
             {"one sample: no crossing to place, a run of its own",
              {900},
              {},
              above(500),
              {{K::Above, 0, 0, 0, 0, 900}}},
         }) {
        SCOPED_TRACE(c.what);
        // Spans include their last sample, hence size - 1. The argument of value_or is evaluated
        // even when a case has its own span, so a case with no samples would wrap round to a huge
        // index.
        const Span span = c.span.value_or(Span{0, c.samples.size() - 1});
        const auto found = findEvents(c.samples, span, c.detectors);
        // Has to stop the test rather than just note the failure: the loop below indexes c.events
        // by the positions in found.
        ASSERT_EQ(found.size(), c.events.size()) << testing::PrintToString(found);
        for (std::size_t i = 0; i < found.size(); ++i) {
            SCOPED_TRACE(i);
            const Event& e = found[i];
            const Event& want = c.events[i];
            EXPECT_EQ(e.kind, want.kind);
            EXPECT_EQ(e.first, want.first);
            EXPECT_EQ(e.last, want.last);
            // Crossing times are quotients and may differ in the last bits depending on how they
            // are computed. Sample numbers and extremes are whole values and are compared exactly.
            EXPECT_NEAR(e.start, want.start, 1e-12);
            EXPECT_NEAR(e.end, want.end, 1e-12);
            EXPECT_EQ(e.extreme, want.extreme);
        }
    }
}

// Sets three fields and leaves the others at the defaults of tools::Shape. The sine tests depend
// on the default height, which they expect to be 1000 counts.
tools::Shape shape(std::string kind, double frequency, double noise = 0) {
    tools::Shape s;
    s.kind = std::move(kind);
    s.frequency = frequency;
    s.noise = noise;
    return s;
}

TEST(Events, ASineCrossesALevelOnceACycleWhereItsCrossingsAre) {
    // 50 cycles of 1000 counts: above 500 from 1/12 to 5/12 of each cycle,
    // below -500 from 7/12 to 11/12.
    const auto samples = tools::makeSignal(shape("sine", 50), 4096, 4096);
    const Span all{0, samples.size() - 1};
    // 81.92 samples to a cycle, deliberately not whole, so that the crossings fall at different
    // places between samples from cycle to cycle. The first run above 500 goes from about 81.92 /
    // 12 = 6.83 to 5 x 81.92 / 12 = 34.13.
    const double perCycle = 4096 / 50.0;
    for (const auto& [detectors, from, to] : {std::tuple{above(500), 1.0 / 12, 5.0 / 12},
                                              std::tuple{below(-500), 7.0 / 12, 11.0 / 12}}) {
        const auto found = findEvents(samples, all, detectors);
        ASSERT_EQ(found.size(), 50u);
        for (std::size_t k = 0; k < found.size(); ++k) {
            SCOPED_TRACE(k);
            // The sine climbs about 66 counts per sample at this level, so rounding a sample by
            // half a count shifts the crossing by less than 0.01 of a sample. The rest of the 0.02
            // is for the straight line drawn between samples in place of the curve.
            EXPECT_NEAR(found[k].start, (k + from) * perCycle, 0.02);
            EXPECT_NEAR(found[k].end, (k + to) * perCycle, 0.02);
            // The top of the sine may lie up to half a sample away from the nearest sample, which
            // costs about 0.7 of a count before rounding. abs lets the same check serve the runs
            // below -500.
            EXPECT_NEAR(std::abs(found[k].extreme), 1000, 1);
        }
    }
}

TEST(Events, HysteresisKeepsNoiseNearTheLevelFromSplittingRuns) {
    // A slow sine with noise of +-40 counts: near 500 it wanders back and forth.
    const auto samples = tools::makeSignal(shape("sine", 5, 40), 4096, 4096);
    const Span all{0, samples.size() - 1};
    // With noise of 40 counts a run can start only once the clean sine is at about 460, and from
    // there noise takes it no lower than 420, while it takes a sample under 400 to end the run. On
    // the way down a sample under 400 means a clean value under 440, which noise cannot lift back
    // to 500. So each of the five cycles gives exactly one run.
    EXPECT_EQ(findEvents(samples, all, above(500, 100)).size(), 5u);
    EXPECT_GT(findEvents(samples, all, above(500, 0)).size(), 5u);
}

TEST(Events, SpikesPlantedInNoiseAreFoundWhereTheyAre) {
    // The shape contributes nothing but its noise, within 100 counts of zero, so every planted
    // value of 2000 or more stands far outside it.
    auto samples = tools::makeSignal(shape("zero", 0, 100), 4096, 4096);
    samples[0] = 3000; // the span's first sample
    samples[1000] = 3000;
    samples[1023] = 2500; // two neighbours across a boundary of the blocks passed over
    samples[1024] = 2600;
    samples[2000] = -2500;
    samples[3000] = 2000; // two neighbours: one event
    samples[3001] = 2100;
    samples[4095] = -3000; // the last
    Detectors d;
    // The limit is 8 sigma, about 590 counts with a sigma near 74: well over the noise and well
    // under the smallest planted value, 2000.
    d.spike = 8;
    const auto found = findEvents(samples, {0, samples.size() - 1}, d);
    // Neighbouring spikes become one event whose extreme is the sample furthest from its median,
    // 2600 and 2100 here. Two high values among nine cannot move the median out of the noise, so
    // neither hides the other. At samples 0 and 4095 the neighbourhood has one side only.
    const std::vector<Event> want = {{K::Spike, 0, 0, 0, 0, 3000},
                                     {K::Spike, 1000, 1000, 1000, 1000, 3000},
                                     {K::Spike, 1023, 1024, 1023, 1024, 2600},
                                     {K::Spike, 2000, 2000, 2000, 2000, -2500},
                                     {K::Spike, 3000, 3001, 3000, 3001, 2100},
                                     {K::Spike, 4095, 4095, 4095, 4095, -3000}};
    EXPECT_EQ(found, want) << testing::PrintToString(found);

    // sigma is about 74 counts here: at K = 50 none of them stands out.
    Detectors strict;
    // The limit becomes about 50 x 74 = 3700 counts, more than the largest planted value, 3000, is
    // away from the noise around it.
    strict.spike = 50;
    EXPECT_EQ(findEvents(samples, {0, samples.size() - 1}, strict).size(), 0u);
}

TEST(Events, AStuckRunInNoiseIsFlat) {
    auto samples = tools::makeSignal(shape("sine", 10, 30), 4096, 4096);
    // std::fill takes its value by reference, here to the first element of the range it writes.
    // That is harmless, as the first write stores the element onto itself. The range ends before
    // 1600, so the run is 1500..1599, provided that the generated samples at 1499 and 1600 differ
    // from it.
    std::fill(samples.begin() + 1500, samples.begin() + 1600, samples[1500]);
    const auto found = findEvents(samples, {0, samples.size() - 1}, flat(50));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, 1500u);
    EXPECT_EQ(found[0].last, 1599u);
}

// The events read the plain way, sample by sample, straight from their
// definitions: what the detectors must give however they skip ahead.
std::vector<Event> plainEvents(const std::vector<std::int16_t>& x, Span span, const Detectors& d) {
    // Needs a span that is not empty and lies inside x. It does not read d.minDuration, so it can
    // be compared with findEvents only for detectors that leave that at its default.
    std::vector<Event> events;
    // A copy of the span alone, used for the range and the overall median; its index 0 is
    // x[span.first]. Held as int so that doubling and subtracting 16-bit values cannot overflow.
    std::vector<int> values(x.begin() + static_cast<std::ptrdiff_t>(span.first),
                            x.begin() + static_cast<std::ptrdiff_t>(span.last) + 1);
    // Returns twice the median so that the result stays a whole number. With an odd count both
    // indices name the middle element; with an even count they name the two middle ones: {1, 2, 3,
    // 4} gives 2 + 3 = 5, for a median of 2.5. Takes its vector by value because it sorts it.
    auto twiceMedianOf = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        return v[(v.size() - 1) / 2] + v[v.size() / 2];
    };
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    // The range is that of the span, not of the whole recording. Dividing by 100.0 keeps
    // fractions: a range of 250 counts gives 2.5.
    const double hysteresis = d.hysteresis.value_or((*hi - *lo) / 100.0);
    for (const auto& [level, kind] : {std::pair{d.above, K::Above}, std::pair{d.below, K::Below}}) {
        if (!level)
            continue;
        // Multiplying both sides by the sign turns a downward level into an upward one, so one set
        // of comparisons serves both. For a level of -500 downward, a sample of -600 is tested as
        // 600 >= 500.
        const double sign = level->upward ? 1 : -1;
        auto beyond = [&](std::size_t i) { return sign * x[i] >= sign * level->counts; };
        // Strictly less: with level 500 and hysteresis 20, a sample of 480 keeps the run open and
        // 479 ends it.
        auto back = [&](std::size_t i) { return sign * x[i] < sign * level->counts - hysteresis; };
        // The point between samples i and i + 1 where the straight line through them meets the
        // level. It is called only where one of the two is beyond the level and the other is not,
        // so the divisor is never zero.
        auto at = [&](std::size_t i) {
            return static_cast<double>(i) + (level->counts - x[i]) / (x[i + 1] - x[i]);
        };
        for (std::size_t i = span.first; i <= span.last; ++i) {
            if (!beyond(i))
                continue;
            Event e{kind, i, i, 0, 0, double(x[i])};
            // The run goes on through samples short of the level until one is back past the
            // hysteresis, but e.last moves only on samples beyond the level. In 600, 495, 505,
            // 490, 610, 0 with level 500 and hysteresis 20, the run ends at 610 and not at the
            // samples scanned after it.
            for (std::size_t j = i; j <= span.last && !back(j); ++j)
                if (beyond(j)) {
                    e.last = j;
                    if (sign * x[j] > sign * e.extreme)
                        e.extreme = x[j];
                }
            // At the span's edges there is no neighbour inside the span to draw a line to, so the
            // sample's own position is the time, even if the recording continues beyond.
            e.start = i == span.first ? static_cast<double>(i) : at(i - 1);
            e.end = e.last == span.last ? static_cast<double>(e.last) : at(e.last);
            events.push_back(e);
            // The search resumes just after the last sample beyond the level. Those between it and
            // the one that ended the run are not beyond, so they cannot open a second event.
            i = e.last;
        }
    }
    if (d.spike) {
        // Twice the median of the span, which is why each value is doubled before it is subtracted
        // below. The deviations are then doubled too.
        const int median2 = twiceMedianOf(values);
        std::vector<int> deviations;
        for (int v : values)
            deviations.push_back(std::abs(2 * v - median2));
        // twiceMedianOf doubles deviations that were doubled already, hence the 4. For 1, 2, 3, 4:
        // median2 is 5, the deviations are 3, 1, 1, 3, their doubled median is 4, and 4 / 4 = 1 is
        // the median distance from 2.5. The factor 1.4826 turns that distance into a standard
        // deviation for normally distributed noise.
        const double limit = *d.spike * 1.4826 * twiceMedianOf(deviations) / 4;
        std::optional<Event> open;
        // Has meaning only while open holds an event: the first sample of a new run overwrites it,
        // whatever it was, because !open alone lets that sample in.
        double furthest = 0;
        for (std::size_t i = span.first; i <= span.last; ++i) {
            // The index is unsigned, so i - 4 would wrap round for the first four samples; the
            // test on i comes before the subtraction.
            const std::size_t from = std::max(span.first, i < 4 ? 0 : i - 4);
            const std::size_t to = std::min(span.last, i + 4);
            const double away =
                std::abs(x[i] - twiceMedianOf({x.begin() + static_cast<std::ptrdiff_t>(from),
                                               x.begin() + static_cast<std::ptrdiff_t>(to) + 1}) /
                                    2.0);
            // Not strict, so that when most samples are equal and the limit is 0, a sample equal
            // to its median is still ordinary and any other one is a spike.
            if (away <= limit) {
                if (open)
                    events.push_back(*open);
                open.reset();
            } else if (!open || away > furthest) {
                if (!open)
                    open = Event{K::Spike, i, i, 0, 0, 0};
                // Compares distances from each sample's own median rather than the values
                // themselves, so high and low spikes are treated alike. On a tie the earlier
                // sample stays the extreme.
                furthest = away;
                open->extreme = x[i];
            }
            // Also reached by a far sample that is not the furthest: it still lengthens the event.
            // After an ordinary sample open is empty and nothing moves.
            if (open)
                open->last = i;
        }
        // A run that reaches the end of the span has had no ordinary sample to close it.
        if (open)
            events.push_back(*open);
    }
    const Rails rails = railsOf(d.bits);
    // Cuts the span into its longest runs of equal samples, x[i] to x[j - 1], each starting where
    // the previous one ended. Clipped and Flat are both judged on these runs, so one run can give
    // two events.
    for (std::size_t i = span.first, j = i; i <= span.last; i = j) {
        for (j = i + 1; j <= span.last && x[j] == x[i];)
            ++j;
        const std::size_t length = j - i;
        // Values past a rail count as well as those on it. The random signals do contain them, as
        // noise can carry an 8-bit signal beyond 127 or -128.
        if (d.clipped && length >= 3 && (x[i] >= rails.top || x[i] <= rails.bottom))
            events.push_back({K::Clipped, i, j - 1, 0, 0, double(x[i])});
        // A flat of 0 or 1 means that the detector is off; otherwise every single sample would be
        // a run.
        if (d.flat >= 2 && length >= d.flat)
            events.push_back({K::Flat, i, j - 1, 0, 0, double(x[i])});
    }
    for (Event& e : events)
        if (e.kind != K::Above && e.kind != K::Below) {
            e.start = static_cast<double>(e.first);
            e.end = static_cast<double>(e.last);
        }
    // The detectors ran one after another, so their events have to be merged. Events of one kind
    // never share a first sample, so first and kind settle the order, with kinds ranked as
    // EventKind declares them.
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return std::tie(a.first, a.kind, a.last) < std::tie(b.first, b.kind, b.last);
    });
    return events;
}

TEST(Events, TheDetectorsAgreeWithAPlainReadingOfRandomSignals) {
    // Slow random walks with noise, held runs, steps to the rails and single
    // spikes, in spans that start and end anywhere: events across the blocks
    // the detectors pass over, at their edges and at the span's.
    std::mt19937 random(29);
    // The draws come from one generator with a fixed seed, so inserting or reordering a call
    // changes every signal after it.
    auto uniform = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const int bits = std::array{8, 12, 16}[static_cast<std::size_t>(uniform(0, 2))];
        const Rails limits = railsOf(bits);
        const struct {
            int bottom, top;
        } rails{static_cast<int>(limits.bottom), static_cast<int>(limits.top)};
        std::vector<std::int16_t> x(static_cast<std::size_t>(uniform(1, 700)));
        int level = uniform(rails.bottom / 2, rails.top / 2);
        const int noise = uniform(0, 3) == 0 ? 0 : uniform(1, 40);
        for (std::size_t i = 0; i < x.size();) {
            const int what = uniform(0, 30);
            std::size_t length = 1;
            int v = level + uniform(-noise, noise);
            if (what == 0) { // a held run, at the rails now and then
                // About one held run in three sits on a rail, top or bottom with equal chance; the
                // others repeat an ordinary value. Lengths of 2 to 80 fall on both sides of the
                // flat limits of 2 to 60 drawn below.
                length = static_cast<std::size_t>(uniform(2, 80));
                v = uniform(0, 2) == 0 ? (uniform(0, 1) ? rails.top : rails.bottom) : v;
            } else if (what == 1) { // a spike
                v = uniform(rails.bottom, rails.top);
            }
            // The walk moves one step for each value drawn, not for each sample written. It is
            // kept within the rails, but the noise added to it is not.
            level = std::clamp(level + uniform(-60, 60), rails.bottom, rails.top);
            for (; length > 0 && i < x.size(); --length)
                x[i++] = static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
        }
        const std::size_t first =
            static_cast<std::size_t>(uniform(0, static_cast<int>(x.size()) - 1));
        // Drawn from first upwards, so the span holds at least one sample and may hold just one.
        const Span span{first, static_cast<std::size_t>(uniform(static_cast<int>(first),
                                                                static_cast<int>(x.size()) - 1))};
        Detectors d;
        // Half counts put some levels where no sample can lie exactly. Either direction may come
        // with either field, and for 8-bit signals the level is often out of reach, so that no
        // sample, or the whole span, is beyond it.
        d.above = Level{static_cast<double>(uniform(-3000, 3000)) + 0.5 * uniform(0, 1),
                        uniform(0, 1) == 1};
        d.below = Level{static_cast<double>(uniform(-3000, 3000)), uniform(0, 1) == 1};
        // In about half of the rounds the field stays empty, so the default hysteresis is tested
        // too.
        if (uniform(0, 1))
            d.hysteresis = uniform(0, 200);
        d.spike = uniform(1, 12);
        d.clipped = true;
        d.bits = bits;
        d.flat = static_cast<std::size_t>(uniform(2, 60));
        const auto found = findEvents(x, span, d);
        const auto want = plainEvents(x, span, d);
        ASSERT_EQ(found.size(), want.size()) << testing::PrintToString(found) << "\n"
                                             << testing::PrintToString(want);
        for (std::size_t i = 0; i < found.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(found[i].kind, want[i].kind);
            EXPECT_EQ(found[i].first, want[i].first);
            EXPECT_EQ(found[i].last, want[i].last);
            EXPECT_NEAR(found[i].start, want[i].start, 1e-9);
            EXPECT_NEAR(found[i].end, want[i].end, 1e-9);
            EXPECT_EQ(found[i].extreme, want[i].extreme);
        }
        // The same values stored wider (24- and 32-bit WAV files) or as floats
        // give the same events; floats have their rails at -1 and 1, so their
        // clipping is left out.
        const std::vector<std::int32_t> wide(x.begin(), x.end());
        // Compared as whole events, times included and without tolerance: the wider types hold
        // every 16-bit value exactly, so the same arithmetic has to give the same result.
        EXPECT_EQ(findEvents(Samples(std::span<const std::int32_t>(wide)), span, d), found);
        Detectors noRails = d;
        noRails.clipped = false;
        const std::vector<float> floats(x.begin(), x.end());
        const std::vector<double> doubles(x.begin(), x.end());
        // The comparison needs its own result for 16-bit samples, since found includes the clipped
        // events.
        const auto unclipped = findEvents(x, span, noRails);
        EXPECT_EQ(findEvents(Samples(std::span<const float>(floats)), span, noRails), unclipped);
        EXPECT_EQ(findEvents(Samples(std::span<const double>(doubles)), span, noRails), unclipped);
    }
}

} // namespace
