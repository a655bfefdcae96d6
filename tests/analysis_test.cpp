// Measurements of spans: statistics against exact values, timing against
// signals with known answers.
#include "analysis/difference.h"
#include "analysis/exact.h"
#include "analysis/measurement.h"
#include "analysis/measurement_text.h"
#include "analysis/si_text.h"
#include "support/fixtures.h"
#include "tools/signal_shapes.h"

#include <QProcess>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <sstream>

namespace {

using namespace kelvane;
using namespace kelvane::analysis;

// With the default period of 0 a measurement has no seconds, and with 0 units per count it has no
// values; later tests rely on both.
Measured measuredOf(const std::vector<std::int16_t>& samples, double period = 0,
                    double unitsPerCount = 0) {
    return {Prepared(samples), period, unitsPerCount};
}

// Writes one line per span, with its exact integer sums and the three figures under test, then
// hands all lines to a single Python process. The script works the figures out again, prints each
// line that disagrees and ends with their number, so a pass is the output "bad 0" alone.
TEST(Statistics, AreTheDoublesNearestToTheExactValuesForRandomSpans) {
    // Python's fractions and decimals give the reference: the nearest double to
    // sum/n, sqrt(sum x^2/n) and the standard deviation, for many spans.
    std::mt19937 random(11);
    std::vector<std::int16_t> samples(60000);
    for (auto& s : samples)
        s = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(random));
    samples[100] = -32768;
    samples[101] = -32768; // a span of the extreme alone
    const Measured m = measuredOf(samples);
    std::ostringstream lines;
    lines.precision(17);
    std::vector<Statistics> ours;
    auto addSpan = [&](std::size_t a, std::size_t b) {
        const Statistics s = m.prepared.statistics({a, b});
        // 64 bits are needed even for short spans: -32768 squared is 2^30, so the two samples at
        // 100 and 101 already add up to 2^31, one more than a 32-bit int holds.
        std::int64_t sum = 0, power = 0;
        for (std::size_t i = a; i <= b; ++i) {
            sum += samples[i];
            power += std::int64_t{samples[i]} * samples[i];
        }
        EXPECT_EQ(s.samples, static_cast<std::int64_t>(b - a + 1));
        EXPECT_EQ(s.min, *std::min_element(samples.begin() + a, samples.begin() + b + 1));
        EXPECT_EQ(s.max, *std::max_element(samples.begin() + a, samples.begin() + b + 1));
        // Hexadecimal floats carry each bit of a double to float.fromhex() in the script, so no
        // decimal rounding can hide or cause a difference.
        lines << s.samples << ' ' << sum << ' ' << power << ' ' << std::hexfloat << s.mean << ' '
              << s.rms << ' ' << s.acRms << std::defaultfloat << '\n';
    };
    // Three spans fixed by hand: the lowest value alone, the whole recording, and a single sample,
    // whose AC RMS has to be exactly 0.
    addSpan(100, 101);
    addSpan(0, samples.size() - 1);
    addSpan(5, 5);
    for (int i = 0; i < 3000; ++i) {
        auto a = std::uniform_int_distribution<std::size_t>(0, samples.size() - 1)(random);
        auto b = std::uniform_int_distribution<std::size_t>(0, samples.size() - 1)(random);
        // Odd rounds replace b by a plus 0 to 16, which gives spans of 1 to 17 samples; two free
        // draws from 60000 would seldom be that close.
        if (i % 2)
            b = std::min(samples.size() - 1, a + i % 17); // short spans too
        addSpan(std::min(a, b), std::max(a, b));
    }
    QProcess python;
    // Turning a Fraction into a float rounds once, and 80 digits make the decimal root far finer
    // than a double. The variance is kept as the integer n*p - s*s over n*n, so its cancellation
    // is exact: two samples of -32768 give 2 * 2^31 - 65536^2 = 0.
    python.start("python3", {"-c", R"(
import sys
from decimal import Decimal, getcontext
from fractions import Fraction
getcontext().prec = 80
bad = 0
for line in sys.stdin:
    n, s, p, mean, rms, ac = line.split()
    n, s, p = int(n), int(s), int(p)
    want_mean = float(Fraction(s, n))
    want_rms = float((Decimal(p) / Decimal(n)).sqrt())
    want_ac = float((Decimal(n * p - s * s) / Decimal(n * n)).sqrt())
    got = [float.fromhex(x) for x in (mean, rms, ac)]
    if got != [want_mean, want_rms, want_ac]:
        bad += 1
        print(line.strip(), want_mean.hex(), want_rms.hex(), want_ac.hex())
print('bad', bad)
)"});
    python.write(QByteArray::fromStdString(lines.str()));
    // The script reads until its input ends, so without this it would never finish and the wait
    // below would run out.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(60000));
    // A Python error shows up here with its message, ahead of the less telling mismatch of the
    // output.
    EXPECT_EQ(python.readAllStandardError(), "");
    EXPECT_EQ(python.readAllStandardOutput(), "bad 0\n");
}

// The same double, bit for bit (NaN included), or both none.
bool sameBits(std::optional<double> a, std::optional<double> b) {
    // Comparing bits also tells 0.0 from -0.0, which == takes as equal, and lets a NaN match
    // itself. *b is read only when both hold a value, as the first test has by then shown them
    // alike.
    return a.has_value() == b.has_value() &&
           (!a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b));
}

// Runs each signal over three spans through both paths: statisticsOf() against
// Prepared::statistics(), then measureOnce() against measure(), which adds the timing and the
// scaled values.
TEST(Statistics, OnePassOverASpanGivesTheFiguresOfThePrefixSumsBitForBit) {
    // A span measured once (a whole recording in a batch) takes one pass and no
    // prefix sums; the figures must be those of the window's path.
    std::mt19937 random(3);
    auto noise = [&random](std::size_t n, int lo, int hi) {
        std::vector<std::int16_t> x(n);
        for (auto& s : x)
            s = static_cast<std::int16_t>(std::uniform_int_distribution<int>(lo, hi)(random));
        return x;
    };
    auto filled = [](std::size_t n, std::int16_t value) {
        return std::vector<std::int16_t>(n, value);
    };
    auto alternating = [](std::size_t n) {
        std::vector<std::int16_t> x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = i % 2 ? std::int16_t{32767} : std::int16_t{-32768};
        return x;
    };
    tools::Shape square;
    square.kind = "square";
    // Several lengths sit just past a multiple of 32768, so that a last, nearly empty block is
    // met: 32769 is one sample past the first and 65537 one past the second. Constant runs at
    // either extreme make the sums as large as that length allows.
    const struct {
        const char* what;
        std::vector<std::int16_t> samples;
    } cases[] = {
        {"one sample", {1234}},
        {"one sample at -32768", {-32768}},
        {"two samples", {-1, 2}},
        {"odd size", noise(7, -100, 100)},
        {"flat", filled(1001, 17)},
        {"flat at zero", filled(999, 0)},
        {"all -32768, past a block of 2^15", filled(70001, -32768)},
        {"all 32767, past two blocks", filled(65537, 32767)},
        {"extremes alternating", alternating(32769)},
        {"full-range noise, odd size", noise(60001, -32768, 32767)},
        {"small noise", noise(4097, -3, 3)},
        {"a square wave", tools::makeSignal(square, 60000, 4096)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t n = c.samples.size();
        const Measured prepared = measuredOf(c.samples, 1.0 / 4096, 0.00125);
        // The whole signal, an inner part and the last sample alone. The inner part is valid for
        // the shortest signals too: n = 7 gives 2..5, n = 2 gives 0..1 and n = 1 gives 0..0, with
        // no unsigned wrap.
        std::vector<Span> spans = {{0, n - 1}, {n / 3, n - 1 - n / 5}, {n - 1, n - 1}};
        for (const Span& span : spans) {
            SCOPED_TRACE(testing::Message() << "span " << span.first << ".." << span.last);
            const Statistics a = statisticsOf(c.samples, span);
            const Statistics b = prepared.prepared.statistics(span);
            EXPECT_EQ(a.samples, b.samples);
            EXPECT_EQ(a.min, b.min);
            EXPECT_EQ(a.max, b.max);
            EXPECT_EQ(a.peakToPeak, b.peakToPeak);
            EXPECT_TRUE(sameBits(a.mean, b.mean));
            EXPECT_TRUE(sameBits(a.rms, b.rms));
            EXPECT_TRUE(sameBits(a.acRms, b.acRms));
            const Measurement once = measureOnce(c.samples, span, 1.0 / 4096, 0.00125);
            const Measurement twice = measure(prepared, span);
            // The pairs are compared in one loop, which needs them all of one type; duration is a
            // plain number, so it is wrapped in an optional to match.
            for (const auto& [x, y] :
                 {std::pair{once.minValue, twice.minValue},
                  {once.maxValue, twice.maxValue},
                  {once.meanValue, twice.meanValue},
                  {once.rmsValue, twice.rmsValue},
                  {once.acRmsValue, twice.acRmsValue},
                  {once.period, twice.period},
                  {once.frequency, twice.frequency},
                  {once.duty, twice.duty},
                  {once.riseTime, twice.riseTime},
                  {once.fallTime, twice.fallTime},
                  {std::optional(once.duration), std::optional(twice.duration)}})
                EXPECT_TRUE(sameBits(x, y));
        }
    }
}

TEST(Statistics, FloatSpansThatCancelGiveTheSameFiguresWholeOrByBlocks) {
    // Blocks whose sums are far larger than what is left once they cancel: a
    // block sum rounded to one double would lose the small values.
    std::vector<double> x;
    // Doubles near 1e16 are 2 apart, so 1e16 + 1.5 rounds to 1e16 + 2. A plain running sum would
    // therefore gain 2 from the first triple where the exact sum gains 1.5.
    for (int i = 0; i < 3000; ++i)
        x.insert(x.end(), {1e16, 1.5, -1e16});
    x.push_back(3.0);
    const Samples samples = Samples::own(std::move(x));
    const Prepared prepared(samples);
    const Span whole{0, samples.size() - 1};
    const Statistics once = statisticsOf(samples, whole);
    const Statistics byBlocks = prepared.statistics(whole);
    // The exact sum is 4503 over 9001 values. Both are whole numbers a double holds, so the
    // division rounds once and gives the nearest double to the true mean.
    EXPECT_EQ(once.mean, (3000 * 1.5 + 3.0) / 9001);
    EXPECT_TRUE(sameBits(once.mean, byBlocks.mean));
    EXPECT_TRUE(sameBits(once.rms, byBlocks.rms));
}

TEST(Statistics, AFloatSpanWithNaNOrInfinityHasNoMeanRmsOrAcRms) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One infinity makes a sum infinite, while infinities of both signs make it NaN. The checks
    // ask only that the figure is not finite, so they accept either outcome.
    for (const auto& values :
         std::vector<std::vector<double>>{{1.0, nan, 2.0}, {1.0, inf, 2.0}, {-inf, 0.5, inf}}) {
        const Samples samples = Samples::own(std::vector<double>(values));
        const Statistics s = statisticsOf(samples, {0, samples.size() - 1});
        EXPECT_FALSE(std::isfinite(s.mean)) << values[1];
        EXPECT_FALSE(std::isfinite(s.acRms)) << values[1] << ": ac rms " << s.acRms;
    }
}

TEST(Statistics, SquareRootsOfRatiosRoundToTheNearestDouble) {
    struct Case {
        Wide numerator, denominator;
        double expected;
    };
    // The last ratio is 4 + 2^-50 + 2^-100, and its root lies about 2^-102 above the midpoint 2 +
    // 2^-52, so it has to round up. Were the ratio rounded to a double first, 2^-100 would be
    // lost, the root would fall just below the midpoint and the result would be 2.
    for (const Case& c : std::vector<Case>{
             {0, 1, 0},
             {4, 1, 2},
             {1, 4, 0.5},
             {2, 1, std::numbers::sqrt2},
             {Wide{1} << 100, 1, 0x1p50},
             {1, Wide{1} << 100, 0x1p-50},
             // A hair above the midpoint between 2 and the next double.
             {(Wide{1} << 106) + (Wide{1} << 54) + (Wide{1} << 4), Wide{1} << 104,
              2.0000000000000004},
         }) {
        EXPECT_EQ(sqrtOfRatio(c.numerator, c.denominator), c.expected)
            << static_cast<double>(c.numerator) << " / " << static_cast<double>(c.denominator);
    }
}

// A signal with the answers expected of it. The test reads frequency and duty without asking
// whether they are set, so each row has to give them. An empty rise skips the checks of both rise
// and fall, so a row that gives rise has to give fall as well.
struct Known {
    const char* what;
    tools::Shape shape;
    double rate = 4096;
    int count = 60000;
    std::optional<double> frequency; // Hz
    std::optional<double> duty;
    std::optional<double> rise, fall; // seconds
    double tolerance = 1e-6;          // relative, for frequency
    double timeTolerance = 0.01;      // relative, for rise and fall
    // Absolute, unlike the other two: it goes to EXPECT_NEAR unscaled.
    double dutyTolerance = 1e-3;
};

tools::Shape shape(std::string kind, double frequency, double duty = 0.5, double rise = 0,
                   double noise = 0) {
    tools::Shape s;
    s.kind = std::move(kind);
    s.frequency = frequency;
    s.duty = duty;
    s.rise = rise;
    s.noise = noise;
    return s;
}

TEST(Timing, GivesTheKnownAnswersOfKnownSignals) {
    // Rise runs from 10 % to 90 % of the range, which for a sine is from -0.8 to 0.8 of its
    // amplitude, or 2 * asin(0.8) = 1.855 radians. At 50 Hz that takes about 5.90 ms.
    const double sineRise = 2 * std::asin(0.8) / (2 * std::numbers::pi * 50);
    // The duty tolerances of the squares follow from the samples in a cycle, since their edges
    // fall between samples. At 32 Hz a cycle has 4096 / 32 = 128 samples, so 2.0 / 128 allows two
    // of them; at 10 Hz it has 409.6, so 1.0 / 400 allows about one.
    for (const Known& k : std::vector<Known>{
             {"a sine", shape("sine", 50), 4096, 60000, 50, 0.5, sineRise, sineRise},
             {"a square, duty 0.3",
              shape("square", 32, 0.3),
              4096,
              60000,
              32,
              0.3,
              {},
              {},
              1e-6,
              1,
              2.0 / 128},
             {"a trapezoid, duty 0.25, rise 2 ms", shape("trapezoid", 16, 0.25, 0.002), 4096, 60000,
              16, 0.25, 0.002, 0.002, 1e-6, 0.02, 1e-3},
             // A step's crossing is known to a sample at best: 1 in 60000 here.
             {"a square with noise inside the hysteresis",
              shape("square", 10, 0.5, 0, 150),
              4096,
              60000,
              10,
              0.5,
              {},
              {},
              2e-5,
              1,
              1.0 / 400},
         }) {
        SCOPED_TRACE(k.what);
        const auto samples = tools::makeSignal(k.shape, k.count, k.rate);
        const Measured m = measuredOf(samples, 1 / k.rate, 0.001);
        // Whole cycles: from the first sample to the end of the last whole one.
        const double perCycle = k.rate / k.shape.frequency;
        // At 10 Hz, 60000 samples hold 146.48 cycles, so 146 are kept. They cover 59801.6 samples,
        // which makes the span 0..59800, as its last index is included. A part cycle left at the
        // end would pull the measured duty away from the known one.
        const auto wholeCycles = static_cast<std::size_t>(std::floor(k.count / perCycle));
        const Span span{0, static_cast<std::size_t>(std::floor(wholeCycles * perCycle)) - 1};
        const Measurement r = measure(m, span);
        ASSERT_TRUE(r.inSeconds);
        ASSERT_TRUE(r.frequency.has_value());
        EXPECT_NEAR(*r.frequency, *k.frequency, *k.frequency * k.tolerance);
        // Every rising edge is one cycle: noise within the hysteresis adds none.
        EXPECT_NEAR(static_cast<double>(r.timing.edges.rising.size()), wholeCycles, 1);
        ASSERT_TRUE(r.duty.has_value());
        EXPECT_NEAR(*r.duty, *k.duty, k.dutyTolerance);
        if (k.rise) {
            ASSERT_TRUE(r.riseTime && r.fallTime);
            EXPECT_NEAR(*r.riseTime, *k.rise, *k.rise * k.timeTolerance);
            EXPECT_NEAR(*r.fallTime, *k.fall, *k.fall * k.timeTolerance);
        }
        // The duration counts samples and not the gaps between them: 4096 samples at 4096 Hz last
        // 1 s.
        EXPECT_NEAR(r.duration, span.size() / k.rate, 1e-12);
    }
}

// Edges as a state machine sample by sample: the definition that edgesOf's
// searching loop must give, edge for edge and bit for bit.
Edges edgesOneByOne(const std::vector<std::int16_t>& x, Span span, int lo, int hi) {
    Edges edges;
    // A flat span has no middle to cross: both levels would equal the signal, and its first sample
    // would count as having reached them.
    if (hi == lo)
        return edges;
    // The levels lie a tenth of the range either side of the middle: for lo 0 and hi 10 the middle
    // is 5, low is reached at 4 and high at 6.
    edges.middle = (lo + hi) / 2.0;
    edges.hysteresis = (hi - lo) / 10.0;
    const double lowAt = edges.middle - edges.hysteresis, highAt = edges.middle + edges.hysteresis;
    // The first level reached only leaves Unknown and records no edge, because nothing shows where
    // the signal came from.
    enum { Unknown, Low, High } state = Unknown;
    // These hold the last sample strictly below and strictly above the middle; one exactly on it
    // moves neither. An edge is noticed when the far level is reached, but placed from the sample
    // where the signal left the other side. For 0, 4, 5, 6 with levels 4 and 6 the rise is noticed
    // at sample 3 and placed from sample 1.
    std::size_t lastBelow = span.first, lastAbove = span.first;
    for (std::size_t i = span.first; i <= span.last; ++i) {
        const double v = x[i];
        if (v < edges.middle)
            lastBelow = i;
        else if (v > edges.middle)
            lastAbove = i;
        if (v <= lowAt && state != Low) {
            if (state == High)
                edges.falling.push_back(crossing(x, lastAbove, edges.middle));
            state = Low;
        } else if (v >= highAt && state != High) {
            if (state == Low)
                edges.rising.push_back(crossing(x, lastBelow, edges.middle));
            state = High;
        }
    }
    return edges;
}

// Compares edgesOf() with the plain state machine above on each signal and span. The positions are
// compared for equality and not within a tolerance, so both have to interpolate from the same
// sample in the same way.
TEST(Timing, EdgesAreThoseOfTheStateMachineSampleBySample) {
    std::mt19937 random(9);
    auto noise = [&random](std::size_t n, int lo, int hi) {
        std::vector<std::int16_t> x(n);
        for (auto& s : x)
            s = static_cast<std::int16_t>(std::uniform_int_distribution<int>(lo, hi)(random));
        return x;
    };
    tools::Shape sine, square, trapezoid;
    sine.kind = "sine";
    sine.frequency = 37;
    sine.noise = 60;
    square.kind = "square";
    // A cycle is 4096 / 300 = 13.65 samples long, so the runs of high and low samples vary in
    // length from cycle to cycle.
    square.frequency = 300;
    square.duty = 0.3;
    trapezoid.kind = "trapezoid";
    trapezoid.frequency = 11;
    trapezoid.rise = 0.01;
    trapezoid.noise = 5;
    std::vector<std::int16_t> extremes(999);
    // Runs of three samples at either end of the 16-bit range. Their difference, 65535, does not
    // fit in 16 bits, so the levels have to be worked out in a wider type.
    for (std::size_t i = 0; i < extremes.size(); ++i)
        extremes[i] = (i / 3) % 2 ? std::int16_t{32767} : std::int16_t{-32768};
    // lo 0, hi 10: the middle 5 and the levels 4 and 6 are met exactly.
    const std::vector<std::int16_t> onLevels = {0, 4, 5, 6, 5, 4, 5, 6, 10,
                                                6, 5, 4, 4, 6, 5, 4, 0, 5};
    std::vector<std::int16_t> spike(500, 3);
    // One high sample makes a rise and a fall right next to each other, with long level stretches
    // on both sides for a search to cross.
    spike[250] = 900;
    const struct {
        const char* what;
        std::vector<std::int16_t> samples;
    } cases[] = {
        {"noise", noise(5001, -2000, 2000)},
        {"narrow noise", noise(3000, -1, 1)},
        {"a noisy sine", tools::makeSignal(sine, 20000, 4096)},
        {"a square", tools::makeSignal(square, 20001, 4096)},
        {"a noisy trapezoid", tools::makeSignal(trapezoid, 8192, 4096)},
        {"extremes", extremes},
        {"samples on the levels", onLevels},
        {"one spike", spike},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t n = c.samples.size();
        // The span 1..2 covers the shortest searches; in the spike signal both of its samples are
        // 3, which also tests a flat span. Even the shortest signal, of 18 samples, leaves the
        // inner span valid at 2..14.
        for (const Span span : {Span{0, n - 1}, Span{n / 7, n - 1 - n / 5}, Span{1, 2}}) {
            // The extremes are taken from the span and not from the whole signal, since the middle
            // and the levels depend on them.
            const auto [lo, hi] = std::minmax_element(c.samples.begin() + span.first,
                                                      c.samples.begin() + span.last + 1);
            const Edges got = edgesOf(c.samples, span, *lo, *hi);
            const Edges want = edgesOneByOne(c.samples, span, *lo, *hi);
            EXPECT_EQ(got.rising, want.rising);
            EXPECT_EQ(got.falling, want.falling);
            EXPECT_EQ(got.middle, want.middle);
        }
    }
}

// Each row has at most one rising edge, so the last check holds for all of them: a period needs
// two.
TEST(Timing, EdgeCasesHaveNoMeasurementTheyCannotHave) {
    struct Case {
        const char* what;
        std::vector<std::int16_t> samples;
        Span span;
        std::size_t rising, falling;
        std::optional<double> firstRising;
    };
    // Positions count from the start of the recording, not of the span. In the row with the span
    // 1..5 the signal is already high at sample 1, falls between 2 and 3 and rises between 4 and
    // 5, hence 4.5. In the wiggles row the levels are 40 and 60, so 45 and 55 reach neither.
    for (const Case& c : std::vector<Case>{
             {"a constant", std::vector<std::int16_t>(100, 7), {0, 99}, 0, 0, {}},
             {"one sample", {5}, {0, 0}, 0, 0, {}},
             {"two samples rising", {0, 100}, {0, 1}, 1, 0, 0.5},
             {"an edge at the span's first sample: the first state makes none",
              {-100, 100, 100, -100, -100, 100},
              {1, 5},
              1,
              1,
              4.5},
             {"wiggles inside the hysteresis make no edges",
              {0, 100, 45, 55, 45, 55, 48},
              {0, 6},
              1,
              0,
              0.5},
         }) {
        SCOPED_TRACE(c.what);
        const Measured m = measuredOf(c.samples);
        const Measurement r = measure(m, c.span);
        EXPECT_FALSE(r.inSeconds);
        EXPECT_EQ(r.timing.edges.rising.size(), c.rising);
        EXPECT_EQ(r.timing.edges.falling.size(), c.falling);
        // front() needs an edge to be there, so a row gives firstRising only where it also expects
        // a rising edge.
        if (c.firstRising) {
            EXPECT_DOUBLE_EQ(r.timing.edges.rising.front(), *c.firstRising);
        }
        EXPECT_FALSE(r.period || r.frequency || r.duty) << "needs two rising edges";
    }
}

// Alternates 350 and 650 every two samples between a first 0 and a last 1000:
// an edge every two samples, and 10 % and 90 % of the range met only at the ends.
std::vector<std::int16_t> wigglesBetweenExtremes(std::size_t count) {
    // The middle is 500 and the levels are 400 and 600, so 350 and 650 do count as edges although
    // they stay clear of 100 and 900. A multiple of four samples ends on a high pair: 60000 make
    // 30000 pairs, and the 15000 high ones each begin with a rise.
    std::vector<std::int16_t> x(count);
    for (std::size_t i = 0; i < count; ++i)
        x[i] = static_cast<std::int16_t>((i / 2) % 2 ? 650 : 350);
    x.front() = 0;
    x.back() = 1000;
    return x;
}

TEST(Timing, RiseAndFallTakeCrossingsOnlyBetweenAnEdgesNeighbouringEdges) {
    struct Case {
        const char* what;
        std::vector<std::int16_t> samples;
        std::optional<double> rise, fall; // in samples
        std::size_t rising;
    };
    // A jump from 0 to 1000 between two samples passes 100 at 0.1 and 900 at 0.9 of the way, hence
    // 0.8 samples. In the first row the fall from 1000 to 350 passes 900 at once but reaches 100
    // only after the wiggle's own edges, so it is left out and the fall at the end gives the
    // figure.
    for (const Case& c : std::vector<Case>{
             // Two clean steps with a wiggle between them that crosses the middle
             // but neither 10 % nor 90 %: the wiggle's edges are not used, and
             // the steps' own crossings are not lent to them.
             {"a wiggle between clean steps",
              {0, 0, 1000, 1000, 350, 350, 650, 650, 350, 350, 0, 0, 1000, 1000, 0},
              0.8,
              0.8,
              3},
             // Every edge's 10 % and 90 % lie far beyond its neighbours: none is
             // used, where a search to the span's ends made a rise of thousands.
             {"wiggles between a first 0 and a last 1000",
              wigglesBetweenExtremes(60000),
              {},
              {},
              15000},
             {"a clean square", {0, 0, 1000, 1000, 0, 0, 1000, 1000, 0}, 0.8, 0.8, 2},
         }) {
        SCOPED_TRACE(c.what);
        const auto [lo, hi] = std::minmax_element(c.samples.begin(), c.samples.end());
        // Called directly and not through measure(), so the times come back in samples and need no
        // period.
        const Timing t = timingOf(c.samples, {0, c.samples.size() - 1}, *lo, *hi);
        EXPECT_EQ(t.edges.rising.size(), c.rising);
        EXPECT_EQ(t.riseTime.has_value(), c.rise.has_value());
        EXPECT_EQ(t.fallTime.has_value(), c.fall.has_value());
        // Both sides are tested before they are read, so a missing time fails the has_value()
        // check above instead of reading an empty optional.
        if (c.rise && t.riseTime) {
            EXPECT_NEAR(*t.riseTime, *c.rise, 1e-12);
        }
        if (c.fall && t.fallTime) {
            EXPECT_NEAR(*t.fallTime, *c.fall, 1e-12);
        }
    }
}

// Small enough to follow by hand: the mean of -2 and 4 is 1, the mean square is (4 + 16) / 2 = 10,
// and both samples lie 3 from the mean. The period and the scale are powers of two, so the
// products are exact and can be compared with ==.
TEST(Statistics, ValuesAreCountsTimesUnitsPerCount) {
    const std::vector<std::int16_t> samples = {-2, 4};
    const Measured m = measuredOf(samples, 0.5, 0.25);
    const Measurement r = measure(m, {0, 1});
    EXPECT_EQ(r.counts.mean, 1);
    EXPECT_EQ(r.counts.rms, std::sqrt(10.0));
    EXPECT_EQ(r.counts.acRms, 3);
    EXPECT_EQ(r.minValue, -0.5);
    EXPECT_EQ(r.peakToPeakValue, 1.5);
    EXPECT_EQ(r.acRmsValue, 0.75);
    EXPECT_EQ(r.duration, 1.0);
    EXPECT_FALSE(measure(measuredOf(samples), {0, 1}).meanValue) << "no units per count";
}

TEST(Statistics, ANegativeUnitsPerCountSwapsMinAndMaxAndKeepsMagnitudesPositive) {
    // -1000 .. 2000 counts; an inverting scale makes 2000 counts the smallest value.
    const std::vector<std::int16_t> samples = {-1000, 2000, 500, 2000};
    struct Case {
        double unitsPerCount;
        double min, max, mean;
        const char *minText, *maxText, *meanText;
    };
    // The counts add up to 3500, so their mean is 875. With -0.001 units per count, 2000 counts
    // become the minimum of -2 and -1000 counts the maximum of 1, while the peak to peak of 3000
    // counts stays 3 in both rows.
    for (const Case& c : std::vector<Case>{
             {0.001, -1.0, 2.0, 0.875, "\u22121.000 V", "2.000 V", "875.0 mV"},
             {-0.001, -2.0, 1.0, -0.875, "\u22122.000 V", "1.000 V", "\u2212875.0 mV"},
         }) {
        const Measurement r = measure(measuredOf(samples, 0.001, c.unitsPerCount), {0, 3});
        // Peak to peak, RMS and AC RMS are sizes and scale by the magnitude; min, max and mean
        // keep the sign of the scale.
        const double u = std::abs(c.unitsPerCount);
        EXPECT_EQ(r.minValue, c.min) << c.unitsPerCount;
        EXPECT_EQ(r.maxValue, c.max) << c.unitsPerCount;
        EXPECT_EQ(r.meanValue, c.mean) << c.unitsPerCount;
        EXPECT_EQ(r.peakToPeakValue, 3000 * u) << c.unitsPerCount;
        EXPECT_EQ(r.rmsValue, r.counts.rms * u) << c.unitsPerCount;
        EXPECT_EQ(r.acRmsValue, r.counts.acRms * u) << c.unitsPerCount;
        // The panel and the report show the same values.
        std::map<QString, QString> shown;
        for (const TextRow& row : measurementRows(r, 0.001, c.unitsPerCount, "V"))
            shown[row.name] = row.value;
        EXPECT_EQ(shown["Min"], QString::fromUtf8(c.minText));
        EXPECT_EQ(shown["Max"], QString::fromUtf8(c.maxText));
        EXPECT_EQ(shown["Mean"], QString::fromUtf8(c.meanText));
        EXPECT_EQ(shown["Peak to peak"], "3.000 V");
        // Negative values are written with the minus sign U+2212 and not the ASCII hyphen, so that
        // is the character to look for.
        EXPECT_FALSE(shown["RMS"].startsWith(QChar(0x2212))) << shown["RMS"].toStdString();
        EXPECT_FALSE(shown["AC RMS"].startsWith(QChar(0x2212)));
    }
}

// Pearson's correlation of two sequences, from exact integers and long double roots.
long double exactCorrelation(const std::vector<std::int16_t>& a,
                             const std::vector<std::int16_t>& b) {
    // The subtractions happen in integers, where they are exact, and only their results become
    // long double. Near 32000 counts and 60000 samples, n * saa is about 3.7e18 while the
    // difference that matters is near 1.4e10. Neither sequence may be constant, as that would
    // divide by zero.
    __int128 n = static_cast<__int128>(a.size()), sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sa += a[i];
        sb += b[i];
        saa += a[i] * a[i];
        sbb += b[i] * b[i];
        sab += a[i] * b[i];
    }
    const auto covariance = static_cast<long double>(n * sab - sa * sb);
    return covariance / (std::sqrt(static_cast<long double>(n * saa - sa * sa)) *
                         std::sqrt(static_cast<long double>(n * sbb - sb * sb)));
}

TEST(Difference, TheCorrelationIsFromExactSums) {
    // Near full scale with a spread of a few counts: one-pass double sums
    // lose most of the digits the spread holds.
    std::mt19937 random(25);
    std::uniform_int_distribution<int> noise(-3, 3);
    struct Case {
        int level, count;
    };
    // The last row sits at the top of the 16-bit range, where the clamp flattens each upward step,
    // and has only seven samples.
    for (const Case& c :
         std::vector<Case>{{32000, 60000}, {-32000, 60000}, {0, 1000}, {32767, 7}}) {
        std::vector<std::int16_t> a, b;
        for (int i = 0; i < c.count; ++i) {
            // Both sequences share this noise. b also gets noise(random) / 3, which integer
            // division makes -1, 0 or 1 and nonzero only for a draw of -3 or 3, so the two are
            // closely but not perfectly correlated.
            const int shared = noise(random);
            a.push_back(static_cast<std::int16_t>(std::clamp(c.level + shared, -32768, 32767)));
            b.push_back(static_cast<std::int16_t>(
                std::clamp(c.level + shared + noise(random) / 3, -32768, 32767)));
        }
        const Comparison r = compare(a, b, std::nullopt, std::nullopt);
        ASSERT_TRUE(r.correlation) << c.level;
        // Doubles just below 1 are about 1.1e-16 apart, so this allows fewer than four steps
        // between them.
        EXPECT_NEAR(*r.correlation, static_cast<double>(exactCorrelation(a, b)), 4e-16)
            << c.level << " x " << c.count;
    }
    // A constant sequence has no spread, so the correlation would be 0 / 0 and is reported as
    // missing. A sequence against itself has to give exactly 1.0, without a tolerance.
    const std::vector<std::int16_t> constant(100, 32000), ramped = test::ramp(100);
    EXPECT_FALSE(compare(constant, ramped, std::nullopt, std::nullopt).correlation)
        << "none where either is constant";
    EXPECT_EQ(compare(ramped, ramped, std::nullopt, std::nullopt).correlation, 1.0);
}

TEST(Difference, EachLargestDifferenceNamesItsOwnSampleAndWhatDiffersIsListed) {
    // The same counts but for 1 at sample 0; 1000 counts at sample 16 where
    // the scales differ: the largest count difference is at 0, in volts at 16.
    std::vector<std::int16_t> a(32, 0), b(32, 0);
    a[0] = 1;
    a[16] = b[16] = 1000;
    // Sample 0 differs by 1 count, which is only 0.002 V. Sample 16 has equal counts, but they
    // stand for 2 V in one and 1 V in the other.
    const Comparison r = compare(a, b, 0.002, 0.001);
    EXPECT_EQ(r.largestCounts, 1);
    EXPECT_EQ(r.largestAt, 0u);
    // value_or(0) makes a missing value fail the comparison instead of reading an empty optional.
    EXPECT_DOUBLE_EQ(r.largestValue.value_or(0), 1.0);
    EXPECT_EQ(r.largestValueAt, 16u);

    const Comparison same = compare(b, b, std::nullopt, std::nullopt);
    // The first 20 of the 32 samples: what overlaps is equal, so only "samples" may be listed as
    // different, not "counts".
    const Comparison shorter =
        compare(b, Samples(std::span<const std::int16_t>(b).first(20)), std::nullopt, std::nullopt);
    // The fields are the sample period, the units and the units per count, as the rows below show
    // by changing one at a time.
    const Meaning volts{0.001, "V", 0.001};
    struct Case {
        const Comparison* comparison;
        Meaning other;
        std::vector<std::string> differs;
    };
    // The names are compared as a list, so their order matters as well. A scale that differs only
    // in sign counts as different, and so does having no period, units or scale at all.
    for (const Case& c : std::vector<Case>{
             {&same, volts, {}},
             {&r, volts, {"counts"}},
             {&shorter, volts, {"samples"}},
             {&same, {0.002, "V", 0.001}, {"sample_period"}},
             {&same, {0.001, "A", 0.001}, {"units"}},
             {&same, {0.001, "V", -0.001}, {"units_per_count"}},
             {&r, {0, "", 0}, {"counts", "sample_period", "units", "units_per_count"}},
         })
        EXPECT_EQ(differences(*c.comparison, volts, c.other), c.differs);
}

} // namespace

namespace {

TEST(SiText, ShowsValuesAsInstrumentsDo) {
    using kelvane::analysis::siText;
    struct Case {
        std::optional<double> value;
        const char* unit;
        double resolution;
        const char* text;
    };
    // A resolution of 0 asks for four significant digits; otherwise it sets the decimals, so
    // 1/4096 s gives four and 1e-6 s gives six. Rounding comes before the choice of prefix: 999.97
    // becomes 1000 and moves up to 1.000 kHz, while 999.94 stays 999.9 Hz. Values that round to
    // below 1 femto or to 1000 peta and above are written with an exponent, and a missing value or
    // NaN becomes a dash.
    for (const Case& c : std::vector<Case>{
             {0.0025, "s", 0, "2.500 ms"},
             {400, "Hz", 0, "400.0 Hz"},
             {-0.0123, "V", 0, "\u221212.30 mV"},
             {0, "V", 0, "0 V"},
             {1234.5, "V", 0, "1.234 kV"},
             {14.6484375, "s", 1.0 / 4096, "14.6484 s"},
             {2e-20, "s", 0, "2e-20 s"},
             {std::nullopt, "s", 0, "\u2014"},
             {std::nan(""), "s", 0, "\u2014"},
             // The prefix is chosen for the rounded digits.
             {999.97, "Hz", 0, "1.000 kHz"},
             {999.94, "Hz", 0, "999.9 Hz"},
             {0.99997, "V", 0, "1.000 V"},
             {-0.99997, "V", 0, "\u22121.000 V"},
             {9.9996, "V", 0, "10.00 V"},
             {99.996e-6, "s", 0, "100.0 \u00b5s"},
             {999.96e12, "Hz", 0, "1.000 PHz"},
             {999.97e15, "Hz", 0, "1e+18 Hz"},
             {0.9999999, "s", 1e-6, "1.000000 s"},
             {9.9995e-16, "V", 0, "1.000 fV"},
             {-9.9995e-16, "V", 0, "\u22121.000 fV"},
             {9.9994e-16, "V", 0, "9.999e-16 V"},
         }) {
        EXPECT_EQ(siText(c.value, QString::fromUtf8(c.unit), c.resolution).toStdString(), c.text);
    }
}

TEST(ClockText, RoundsToTenthsBeforeTakingTheMinutes) {
    // Were the minutes taken first, 59.95 would show as 0:60.0. Minutes run on past 59, so 3599.96
    // gives 60:00.0 and no hours, and -0.04 rounds to zero without a minus sign.
    for (const auto& [seconds, text] : std::vector<std::pair<double, const char*>>{
             {0, "0:00.0"},
             {1.5, "0:01.5"},
             {59.94, "0:59.9"},
             {59.95, "1:00.0"},
             {59.99, "1:00.0"},
             {119.97, "2:00.0"},
             {754.26, "12:34.3"},
             {3599.96, "60:00.0"},
             {-0.04, "0:00.0"},
         })
        EXPECT_EQ(kelvane::analysis::clockText(seconds).toStdString(), text) << seconds;
}

} // namespace
