// The event detectors against a plain reading of their definitions, written
// apart from them, over signals made to sit on the edges of the blocks the
// detectors pass over: spans of every length at every offset, runs as long as
// a block and one more or less, samples at the 16-bit limits, levels on sample
// values and half a count beyond the limits, no and endless hysteresis.
#include "analysis/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace kelvane::analysis {
// Defined beside the other event tests too.
inline void PrintTo(const Event& e, std::ostream* os) {
    *os << kindName(e.kind) << " [" << e.first << ", " << e.last << "] " << e.start << ".." << e.end
        << " extreme " << e.extreme;
}
} // namespace kelvane::analysis

namespace {

using namespace kelvane::analysis;
using Signal = std::vector<std::int16_t>;

// Takes a copy because it sorts. With an even count the two middle values are averaged, with an
// odd one both indexes meet: four values use 1 and 2, five use 2 twice. The vector must not be
// empty.
double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

// Runs of samples at or beyond the level, read one sample at a time.
void plainRuns(const Signal& x, Span span, Level level, double hysteresis, EventKind kind,
               std::vector<Event>& out) {
    // A sample exactly on the level counts as beyond it, in either direction.
    auto beyond = [&](double v) { return level.upward ? v >= level.counts : v <= level.counts; };
    // Strictly past the hysteresis band: with an upward level of 500 and a hysteresis of 20, a
    // sample of 480 keeps the run open and 479 ends it.
    auto backPast = [&](double v) {
        return level.upward ? v < level.counts - hysteresis : v > level.counts + hysteresis;
    };
    // Straight-line interpolation between samples i and i + 1: from 400 to 600 with a level of 500
    // gives i + 0.5. One of the two samples is beyond the level and the other is not, so they
    // differ and the division is by a nonzero number.
    auto cross = [&](std::size_t i) {
        const double a = x[i], b = x[i + 1];
        return static_cast<double>(i) + (level.counts - a) / (b - a);
    };
    std::optional<Event> run;
    // A run that touches an end of the span starts or ends on that sample itself, because the
    // samples outside the span must not be looked at. Elsewhere the time is where the signal
    // crosses the level.
    auto finish = [&] {
        run->start =
            run->first == span.first ? static_cast<double>(run->first) : cross(run->first - 1);
        run->end = run->last == span.last ? static_cast<double>(run->last) : cross(run->last);
        out.push_back(*run);
        run.reset();
    };
    for (std::size_t i = span.first; i <= span.last; ++i) {
        const double v = x[i];
        if (beyond(v)) {
            if (!run)
                run = Event{kind, i, i, 0, 0, double(x[i])};
            // Moves only on samples beyond the level. Samples inside the hysteresis band keep the
            // run open but belong to it only if another one beyond follows, so the sample after
            // the last one is always short of the level, as cross() needs.
            run->last = i;
            // Strictly further, so the earliest of several equal extremes is kept.
            if (std::abs(v - level.counts) > std::abs(run->extreme - level.counts))
                run->extreme = x[i];
        } else if (run && backPast(v)) {
            finish();
        }
    }
    // A run still open when the span ends is closed here. Its last sample may lie before the end
    // of the span if the signal has fallen back into the hysteresis band.
    if (run)
        finish();
}

std::vector<Event> plainEvents(const Signal& x, Span span, const Detectors& d) {
    std::vector<Event> out;
    // An inverted span or one that reaches past the signal gives no events. An empty signal ends
    // here too, before x is read.
    if (span.first > span.last || span.last >= x.size())
        return out;
    // Kept as int because the difference can reach 65535, which does not fit in 16 bits.
    int lo = x[span.first], hi = lo;
    for (std::size_t i = span.first; i <= span.last; ++i) {
        lo = std::min<int>(lo, x[i]);
        hi = std::max<int>(hi, x[i]);
    }
    // Without a set hysteresis, one percent of the range within the span is used: samples from
    // -1000 to 1000 give 20. The same signal can therefore have another hysteresis in another
    // span.
    const double hysteresis = d.hysteresis ? *d.hysteresis : (hi - lo) / 100.0;
    if (d.above)
        plainRuns(x, span, *d.above, hysteresis, EventKind::Above, out);
    if (d.below)
        plainRuns(x, span, *d.below, hysteresis, EventKind::Below, out);
    if (d.spike) {
        // The copy holds the span alone; the + 1 is there because span.last is included.
        std::vector<double> values(x.begin() + static_cast<std::ptrdiff_t>(span.first),
                                   x.begin() + static_cast<std::ptrdiff_t>(span.last) + 1);
        const double median = medianOf(values);
        std::vector<double> deviations;
        for (double v : values)
            deviations.push_back(std::abs(v - median));
        // The median absolute deviation times 1.4826 estimates the standard deviation of normally
        // distributed noise, so the setting counts in such units. When more than half of the
        // samples are equal, the limit is 0, and any sample off its local median is a spike.
        const double limit = *d.spike * 1.4826 * medianOf(deviations);
        std::optional<Event> open;
        double furthest = 0;
        for (std::size_t i = span.first; i <= span.last; ++i) {
            // Up to four samples on either side of i and i itself, cut off at the ends of the
            // span: the first sample of a long span has five in its window. Only the first k
            // entries are filled, so only those are sorted.
            std::array<int, 9> around{};
            std::size_t k = 0;
            // Compared before subtracting, because i - 4 would wrap round for an unsigned index
            // near the start.
            for (std::size_t j = i >= span.first + 4 ? i - 4 : span.first;
                 j <= std::min(span.last, i + 4); ++j)
                around[k++] = x[j];
            std::sort(around.begin(), around.begin() + static_cast<std::ptrdiff_t>(k));
            const double away = std::abs(x[i] - (around[(k - 1) / 2] + around[k / 2]) / 2.0);
            // Strictly greater, so a constant signal has no spikes even with a limit of 0.
            // Neighbouring samples over the limit form one event.
            if (away > limit) {
                if (!open) {
                    open = Event{EventKind::Spike, i, i, 0, 0, double(x[i])};
                    furthest = away;
                }
                open->last = i;
                // The extreme is the sample furthest from its own local median, which need not be
                // the largest value in the event.
                if (away > furthest) {
                    furthest = away;
                    open->extreme = x[i];
                }
            } else if (open) {
                out.push_back(*open);
                open.reset();
            }
        }
        if (open)
            out.push_back(*open);
    }
    // For 8 to 15 bits these are the limits of a signed number of that size, for example -2048 and
    // 2047 for 12. Any other setting, 0 and 16 among them, means the full 16-bit range.
    const int bottom = d.bits >= 8 && d.bits <= 15 ? -(1 << (d.bits - 1)) : -32768;
    const int top = d.bits >= 8 && d.bits <= 15 ? (1 << (d.bits - 1)) - 1 : 32767;
    // Steps from one run of equal samples to the next. The inner loop stops at span.last, so a run
    // going on beyond the span is counted only as far as the span reaches.
    for (std::size_t i = span.first; i <= span.last;) {
        std::size_t j = i;
        while (j < span.last && x[j + 1] == x[i])
            ++j;
        const std::size_t length = j - i + 1;
        // Three equal samples at or past a limit are needed. Two different values past the limit
        // are two runs, each of which needs its own three. The same run can also be reported as
        // flat below.
        if (d.clipped && length >= 3 && (x[i] >= top || x[i] <= bottom))
            out.push_back({EventKind::Clipped, i, j, 0, 0, double(x[i])});
        // A setting of 0 or 1 switches the flat detector off, as every single sample would
        // otherwise qualify.
        if (d.flat >= 2 && length >= d.flat)
            out.push_back({EventKind::Flat, i, j, 0, 0, double(x[i])});
        i = j + 1;
    }
    // These kinds have no crossing to interpolate, so they start and end on whole samples. It must
    // be done before the durations are compared below.
    for (Event& e : out)
        if (e.kind != EventKind::Above && e.kind != EventKind::Below) {
            e.start = static_cast<double>(e.first);
            e.end = static_cast<double>(e.last);
        }
    // Duration is end minus start and not a count of samples: a single spike lasts 0 and three
    // equal samples last 2. A minimum of 1 drops the first and keeps the second.
    std::erase_if(out, [&](const Event& e) { return e.end - e.start < d.minDuration; });
    // Events that start at the same sample are put in the order of their kinds, so the two lists
    // can be compared place by place.
    std::stable_sort(out.begin(), out.end(), [](const Event& a, const Event& b) {
        return a.first != b.first ? a.first < b.first : a.kind < b.kind;
    });
    return out;
}

void expectSame(const Signal& x, Span span, const Detectors& d, const std::string& what) {
    const auto found = findEvents(x, span, d);
    const auto want = plainEvents(x, span, d);
    // Checking the sizes first keeps the loop within both lists. Kinds, indexes and extremes have
    // to be equal; only the interpolated times may differ, by rounding.
    bool same = found.size() == want.size();
    for (std::size_t i = 0; same && i < found.size(); ++i)
        same = found[i].kind == want[i].kind && found[i].first == want[i].first &&
               found[i].last == want[i].last && found[i].extreme == want[i].extreme &&
               std::abs(found[i].start - want[i].start) <= 1e-9 &&
               std::abs(found[i].end - want[i].end) <= 1e-9;
    EXPECT_TRUE(same) << what << " span " << span.first << ".." << span.last
                      << "\nfound: " << testing::PrintToString(found)
                      << "\nwant:  " << testing::PrintToString(want);
}

struct Shape {
    const char* name;
    // Takes the generator so that the random signals differ from round to round; the fixed
    // patterns ignore it.
    std::function<Signal(std::mt19937&)> make;
};

// Each signal is 400 samples: spans of every length up to 200 fit at offsets
// up to 200, across three blocks of 64 and their edges.
Signal repeat(std::initializer_list<int> pattern, std::size_t n = 400) {
    Signal x(n);
    std::size_t i = 0;
    for (std::size_t k = 0; k < n; ++k, ++i)
        x[k] = static_cast<std::int16_t>(
            *(pattern.begin() + static_cast<std::ptrdiff_t>(i % pattern.size())));
    return x;
}

// Runs of `length` equal samples starting at `at`, in noise of a few counts.
Signal runAt(std::mt19937& random, std::size_t at, std::size_t length, int value) {
    // The noise stays within 3 counts of zero, so with the values of 3000 and more in size used
    // here a neighbouring sample cannot lengthen the run.
    Signal x(400);
    for (auto& v : x)
        v = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-3, 3)(random));
    for (std::size_t i = at; i < at + length && i < x.size(); ++i)
        x[i] = static_cast<std::int16_t>(value);
    return x;
}

const std::vector<Shape>& shapes() {
    // The list is built once, but each call of make produces a new signal.
    static const std::vector<Shape> all = {
        {"all zero", [](std::mt19937&) { return Signal(400, 0); }},
        {"all at the top", [](std::mt19937&) { return Signal(400, 32767); }},
        {"all at the bottom", [](std::mt19937&) { return Signal(400, -32768); }},
        {"alternating at the rails",
         [](std::mt19937&) {
             return repeat({32767, -32768});
         }},
        {"pairs at the rails",
         [](std::mt19937&) {
             // Two equal samples are one short of what the clipped detector needs; the triples
             // below just reach it.
             return repeat({32767, 32767, -32768, -32768});
         }},
        {"triples at the rails",
         [](std::mt19937&) {
             return repeat({32767, 32767, 32767, -32768, -32768, -32768});
         }},
        {"random at the rails",
         [](std::mt19937& r) {
             Signal x(400);
             for (auto& v : x)
                 v = std::uniform_int_distribution<int>(0, 1)(r) ? 32767 : -32768;
             return x;
         }},
        {"random near the rails",
         [](std::mt19937& r) {
             // The limits and the values one and two counts inside them, so that an error of one
             // count in a comparison shows.
             static const int values[] = {-32768, -32767, -32766, 0, 32765, 32766, 32767};
             Signal x(400);
             for (auto& v : x)
                 v = static_cast<std::int16_t>(values[std::uniform_int_distribution<int>(0, 6)(r)]);
             return x;
         }},
        {"random over the whole range",
         [](std::mt19937& r) {
             Signal x(400);
             for (auto& v : x)
                 v = static_cast<std::int16_t>(
                     std::uniform_int_distribution<int>(-32768, 32767)(r));
             return x;
         }},
        {"two values",
         [](std::mt19937& r) {
             Signal x(400);
             // Three samples in four are 7, the others 8: a range of one count, with many short
             // runs.
             for (auto& v : x)
                 v = static_cast<std::int16_t>(std::uniform_int_distribution<int>(0, 3)(r) ? 7 : 8);
             return x;
         }},
        {"runs of random length from 1 to 130",
         [](std::mt19937& r) {
             Signal x(400);
             for (std::size_t i = 0; i < x.size();) {
                 const auto length = std::uniform_int_distribution<std::size_t>(1, 130)(r);
                 // One run in five lies at a 16-bit limit, the others within 5 counts of zero.
                 // Neighbouring runs may draw the same value and then count as one.
                 const auto v = static_cast<std::int16_t>(
                     std::uniform_int_distribution<int>(0, 4)(r) == 0
                         ? (std::uniform_int_distribution<int>(0, 1)(r) ? 32767 : -32768)
                         : std::uniform_int_distribution<int>(-5, 5)(r));
                 for (std::size_t k = 0; k < length && i < x.size(); ++k)
                     x[i++] = v;
             }
             return x;
         }},
        {"spikes in a flat signal",
         [](std::mt19937& r) {
             Signal x(400, 100);
             // At most 8 of the 400 samples leave the value 100, so in spans where 100 prevails
             // the median deviation is 0 and the spike limit with it.
             for (int k = 0; k < 8; ++k)
                 x[std::uniform_int_distribution<std::size_t>(0, 399)(r)] =
                     static_cast<std::int16_t>(
                         std::uniform_int_distribution<int>(-32768, 32767)(r));
             return x;
         }},
        {"slow walk in noise",
         [](std::mt19937& r) {
             Signal x(400);
             int level = std::uniform_int_distribution<int>(-100, 100)(r);
             for (auto& v : x) {
                 // The walk itself is clamped as well as the noisy sample, so both stay in the
                 // 16-bit range and the cast cannot change the value.
                 level = std::clamp(level + std::uniform_int_distribution<int>(-8, 8)(r), -32768,
                                    32767);
                 v = static_cast<std::int16_t>(std::clamp(
                     level + std::uniform_int_distribution<int>(-2, 2)(r), -32768, 32767));
             }
             return x;
         }},
    };
    return all;
}

// Levels and detector settings drawn from the edges: a sample's own value,
// half a count off it, beyond either limit.
Detectors detectorsFor(std::mt19937& r, const Signal& x) {
    auto pick = [&r](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(r);
    };
    // Whole-number levels test equality with a sample, while the half counts lie between two
    // possible values.
    auto level = [&]() -> double {
        switch (pick(6)) {
        case 0:
            return x[pick(x.size())];
        case 1:
            return x[pick(x.size())] + 0.5;
        case 2:
            return x[pick(x.size())] - 0.5;
        case 3:
            // Above the highest sample value: an upward level here is never reached, while for a
            // downward one every sample is beyond it. The next case mirrors this at the bottom.
            return 32767.5 + static_cast<double>(pick(2));
        case 4:
            return -32768.5 - static_cast<double>(pick(2));
        default:
            return std::uniform_int_distribution<int>(-32768, 32767)(r);
        }
    };
    Detectors d;
    // Each level detector is on in two cases out of three. Its direction is drawn separately, so
    // "above" may also look downward and "below" upward.
    if (pick(3))
        d.above = Level{level(), pick(2) == 0};
    if (pick(3))
        d.below = Level{level(), pick(2) == 0};
    // With 0 a run ends at the first sample short of the level; with 1e9 no sample can end it
    // before the span does. When none is drawn, the value derived from the range is used.
    static const double hystereses[] = {0, 0.5, 1, 3, 100, 1e9};
    if (pick(3))
        d.hysteresis = hystereses[pick(6)];
    static const double ks[] = {0, 0.5, 1, 3, 6, 1e6};
    if (pick(2))
        d.spike = ks[pick(6)];
    d.clipped = pick(2) == 0;
    static const int bits[] = {8, 12, 15, 16, 0};
    d.bits = bits[pick(5)];
    // Around one and two blocks of 64, where whole blocks may be passed over. The last two are
    // longer than any signal here and must find nothing, and 0 switches the detector off.
    static const std::size_t flats[] = {0,  2,   3,   4,   63,   64,
                                        65, 127, 128, 129, 1000, std::size_t{1} << 40};
    d.flat = flats[pick(12)];
    return d;
}

// The fixed seed repeats the same signals and settings on every run with the same standard
// library.
TEST(EventEdges, EverySpanOfEachSignalAgreesWithThePlainReading) {
    std::mt19937 random(2929);
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        for (int round = 0; round < 3; ++round) {
            const Signal x = shape.make(random);
            for (std::size_t first : {0, 1, 5, 59, 63, 64, 65, 127, 128, 190, 199}) {
                const Detectors d = detectorsFor(random, x);
                // The furthest span ends at 199 + 200 - 1 = 398, still inside the 400 samples.
                for (std::size_t length = 1; length <= 200; ++length)
                    expectSame(x, {first, first + length - 1}, d, shape.name);
                // Stops after the first offset with a failure, since the remaining ones would
                // mostly repeat it.
                if (HasFailure())
                    return;
            }
        }
    }
}

// Runs exactly N long starting on either side of a block's edge, with N on
// and about the block's size: each found whole, none split where blocks meet.
TEST(EventEdges, RunsAtTheEdgesOfBlocksAreFoundWhole) {
    std::mt19937 random(64);
    for (std::size_t length : {2, 3, 4, 62, 63, 64, 65, 66, 127, 128, 129}) {
        for (std::size_t at : {0, 1, 61, 62, 63, 64, 65, 126, 127, 128, 129, 191, 192}) {
            for (int value : {32767, -32768, 3000, -3000}) {
                const Signal x = runAt(random, at, length, value);
                // The run has to be found as flat when n is its own length and must not be when n
                // is one more.
                for (std::size_t n : {std::size_t{2}, length, length + 1}) {
                    Detectors d;
                    d.clipped = true;
                    d.flat = n;
                    // Half a count under a positive run, so only the run is beyond it. For a
                    // negative run the level is 2999.5, which neither the noise nor the run
                    // reaches.
                    d.above = Level{value > 0 ? value - 0.5 : 2999.5, true};
                    // Exactly on the run's value. For a negative run only the run is at or below
                    // it; for a positive one the noise is too, and the whole span is a single run.
                    d.below = Level{static_cast<double>(value), false};
                    d.hysteresis = 0;
                    d.spike = 3;
                    // Spans beginning just before the run, on it and one sample into it, and
                    // ending one sample short of its end, on it, just after it and at the end of
                    // the signal. The check below leaves out the inverted ones.
                    for (std::size_t first : {std::size_t{0}, at > 0 ? at - 1 : 0, at, at + 1})
                        for (std::size_t last :
                             {at + length - 2, at + length - 1, at + length, std::size_t{399}})
                            if (first <= last && last < x.size())
                                expectSame(x, {first, last}, d,
                                           "run of " + std::to_string(length) + " at " +
                                               std::to_string(at));
                }
            }
        }
    }
}

// A whole block of samples short of the level but only just back past it
// (by one count, or half of one) ends a run: a block passed over inside a
// run must hold no sample back past the level, however near.
TEST(EventEdges, ABlockJustBackPastTheLevelEndsTheRun) {
    struct Case {
        const char* name;
        int inside, between; // the runs' samples, the block's between them
        Level level;
        double hysteresis;
    };
    // Each value between the runs is the first whole count that ends a run: an upward level of 500
    // with a hysteresis of 20 ends below 480, so at 479. With 500.5 and 21 the border is 479.5,
    // and 479 is half a count past it.
    const Case cases[] = {
        {"above, one count past", 600, 479, {500, true}, 20},
        {"above, no hysteresis", 600, 499, {500, true}, 0},
        {"above, half a count past", 600, 479, {500.5, true}, 21},
        {"below, one count past", -600, -479, {-500, false}, 20},
        {"below, at the bottom", -32768, -32766, {-32768, false}, 1},
        {"above, at the top", 32767, 32765, {32767, true}, 1},
    };
    for (const Case& c : cases) {
        for (std::size_t at : {0, 1, 63}) {
            // Four blocks of 64 and `at` more. The samples from at + 64 up to at + 127 are the
            // block between, so it lies on a block's edge when counted from `at`, and for 1 and 63
            // off it when counted from 0.
            Signal x(64 * 4 + at, static_cast<std::int16_t>(c.inside));
            std::fill(x.begin() + static_cast<std::ptrdiff_t>(at + 64),
                      x.begin() + static_cast<std::ptrdiff_t>(at + 128),
                      static_cast<std::int16_t>(c.between));
            Detectors d;
            (c.level.upward ? d.above : d.below) = c.level;
            d.hysteresis = c.hysteresis;
            expectSame(x, {0, x.size() - 1}, d, c.name);
            expectSame(x, {at, x.size() - 1}, d, c.name);
            // A count that does not depend on the plain reading: one run before the block and one
            // after it. A missed end would join them into one.
            EXPECT_EQ(findEvents(x, {at, x.size() - 1}, d).size(), 2u) << c.name;
        }
    }
}

// `d` with its detector of `kind` alone.
Detectors only(const Detectors& d, EventKind kind) {
    // Starts from a full copy so that hysteresis, bits and minimum duration stay the same; with
    // others the events found alone could differ from those found together.
    Detectors one = d;
    if (kind != EventKind::Above)
        one.above.reset();
    if (kind != EventKind::Below)
        one.below.reset();
    if (kind != EventKind::Spike)
        one.spike.reset();
    one.clipped = d.clipped && kind == EventKind::Clipped;
    if (kind != EventKind::Flat)
        one.flat = 0;
    return one;
}

// Long noisy signals with events of every kind, often several starting at one
// sample: all the detectors at once find what each finds alone, and what the
// plain reading finds.
TEST(EventEdges, AllDetectorsAtOnceFindWhatEachFindsAlone) {
    struct Case {
        const char* name;
        std::function<Signal(std::mt19937&)> make;
        Detectors detectors;
    };
    auto uniform = [](std::mt19937& r, int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(r);
    };
    auto clamped = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
    // The hysteresis is left unset here, so this case also covers the one derived from the range
    // of the span.
    Detectors sine;
    sine.above = Level{1200, true};
    sine.below = Level{-1200, false};
    sine.spike = 1;
    sine.clipped = true;
    sine.bits = 12;
    sine.flat = 4;
    Detectors wide;
    wide.above = Level{30000, true};
    wide.below = Level{-30000.5, false};
    wide.hysteresis = 0;
    wide.spike = 0.5;
    wide.clipped = true;
    wide.flat = 2;
    // Drops single spikes and other events shorter than one sample step, so the minimum duration
    // is tested along with everything else.
    wide.minDuration = 1;
    Detectors square; // 8-bit rails: the square's levels are beyond them
    square.above = Level{999.5, true};
    square.below = Level{-999.5, false};
    square.hysteresis = 3;
    square.spike = 1;
    square.clipped = true;
    square.bits = 8;
    square.flat = 2;
    const Case cases[] = {
        {"a sine in heavy noise, with bursts at the 12-bit rails, stuck runs and spikes",
         [&](std::mt19937& r) {
             Signal x(20000);
             for (std::size_t i = 0; i < x.size(); ++i)
                 x[i] = clamped(static_cast<int>(1500 * std::sin(static_cast<double>(i) / 111)) +
                                uniform(r, -400, 400));
             // A burst is at most 90 samples long and starts more than 100 before the end, so the
             // fill below stays inside the signal.
             for (std::size_t at = 100; at + 100 < x.size();
                  at += static_cast<std::size_t>(uniform(r, 300, 2000))) {
                 // 0 and 1 put a burst at the 12-bit limits, 2 holds the present sample as a stuck
                 // run, and 3 replaces a single sample by a spike.
                 const int what = uniform(r, 0, 3);
                 const auto length = static_cast<std::size_t>(uniform(r, 1, 90));
                 const std::int16_t v = what == 0   ? 2047
                                        : what == 1 ? -2048
                                        : what == 2 ? x[at]
                                                    : clamped(uniform(r, -3000, 3000));
                 std::fill_n(x.begin() + static_cast<std::ptrdiff_t>(at), what == 3 ? 1 : length,
                             v);
             }
             return x;
         },
         sine},
        {"noise over the whole 16-bit range, clamped at the rails",
         [&](std::mt19937& r) {
             Signal x(20000);
             // Drawn wider than 16 bits, so about one sample in eleven is clamped to a limit and
             // three equal ones in a row do occur.
             for (auto& v : x)
                 v = clamped(uniform(r, -36000, 36000));
             return x;
         },
         wide},
        {"a square with noise of a count on half its samples, and spikes",
         [&](std::mt19937& r) {
             Signal x(20000);
             // Each half of the square is 128 samples, two blocks of 64. Noise can bring 1000 down
             // to 999, below the level of 999.5 but well inside the hysteresis of 3, so it does
             // not split a run.
             for (std::size_t i = 0; i < x.size(); ++i)
                 x[i] = static_cast<std::int16_t>(
                     i % 301 == 150 ? 3000
                                    : (i / 128 % 2 ? -1000 : 1000) +
                                          (uniform(r, 0, 1) ? uniform(r, -1, 1) : 0));
             return x;
         },
         square},
    };
    std::mt19937 random(60000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Signal x = c.make(random);
        // The second span leaves out 37 samples at the start and 11 at the end, so its ends are
        // not on multiples of 64.
        for (const Span span : {Span{0, x.size() - 1}, Span{37, x.size() - 12}}) {
            const std::vector<Event> found = findEvents(x, span, c.detectors);
            std::vector<Event> alone;
            for (EventKind kind : {EventKind::Above, EventKind::Below, EventKind::Spike,
                                   EventKind::Clipped, EventKind::Flat}) {
                const std::vector<Event> events = findEvents(x, span, only(c.detectors, kind));
                // Makes sure that each detector takes part; with an empty list the comparison
                // would say nothing about that kind.
                EXPECT_FALSE(events.empty()) << kindName(kind);
                alone.insert(alone.end(), events.begin(), events.end());
            }
            // Sorted by the first sample alone. The lists were joined in the order of the kinds
            // above, and the stable sort keeps that order among events starting together.
            std::stable_sort(alone.begin(), alone.end(),
                             [](const Event& a, const Event& b) { return a.first < b.first; });
            // No tolerance is given here, unlike in expectSame: both sides come from findEvents,
            // and running the detectors together must not change a result.
            EXPECT_EQ(found, alone);
            expectSame(x, span, c.detectors, c.name);
        }
    }
}

} // namespace
