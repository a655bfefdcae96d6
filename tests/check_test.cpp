// Limits and masks of `check`: verdicts against figures worked out here, on
// recordings made in the test.
#include "analysis/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>

namespace {

using namespace kelvane;
using namespace kelvane::analysis;

// A recording as if read from a file, with ok set. Period and scale are floats, so figures worked
// out from them below use 0.001f widened to double, not 0.001.
Recording recordingOf(std::vector<std::int16_t> samples, float period = 0.001f,
                      float unitsPerCount = 0.001f, const char* name = "rec.owf") {
    Recording r;
    r.name = QString::fromLatin1(name);
    r.kind = FileKind::Owf;
    r.ok = true;
    r.owf.SEC_PER_SAMPLE = period;
    r.owf.UNITS_PER_COUNT = unitsPerCount;
    r.samples = Samples(std::move(samples));
    return r;
}

// A pulse train of uneven widths and heights: no two lags look alike.
std::vector<std::int16_t> unevenSignal(std::size_t n, unsigned seed = 5) {
    // A fixed seed gives the same signal on each run, and another seed gives a different one.
    std::mt19937 random(seed);
    std::vector<std::int16_t> x(n);
    double level = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A new level is drawn at samples 0, 17, 34 and so on. With the sine of 300 on top, values
        // stay within +-1300 counts and fit in 16 bits.
        if (i % 17 == 0)
            level = std::uniform_int_distribution<int>(-1000, 1000)(random);
        x[i] = static_cast<std::int16_t>(level + 300 * std::sin(static_cast<double>(i) * 0.05));
    }
    return x;
}

TEST(CheckMask, SlidingExtremesAreThoseOfEachWindow) {
    std::mt19937 random(3);
    // Sizes 0 and 1 are the degenerate inputs: no window at all, and one holding a single sample.
    for (const std::size_t n : {0u, 1u, 2u, 7u, 200u}) {
        std::vector<double> values(n);
        for (auto& v : values)
            v = std::uniform_int_distribution<int>(-50, 50)(random);
        // Half widths of 199 and 1000 reach past the ends of the arrays, so windows are cut on one
        // side or both.
        for (const std::size_t half : {0u, 1u, 3u, 10u, 199u, 1000u}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " half width " << half);
            std::vector<double> low, high;
            slidingExtremes(values, half, low, high);
            ASSERT_EQ(low.size(), n);
            for (std::size_t j = 0; j < n; ++j) {
                // Compared before subtracting, as the indices are unsigned and j - half would wrap
                // near the start. With n = 7, half = 3 and j = 1, the window runs from 0 to 4.
                const std::size_t from = j > half ? j - half : 0;
                // n - 1 would wrap for n = 0, but the loop body does not run then.
                const std::size_t to = std::min(n - 1, j + half);
                const auto [least, greatest] =
                    std::minmax_element(values.begin() + static_cast<std::ptrdiff_t>(from),
                                        values.begin() + static_cast<std::ptrdiff_t>(to) + 1);
                EXPECT_EQ(low[j], *least) << j;
                EXPECT_EQ(high[j], *greatest) << j;
            }
        }
    }
}

// What the mask must find, worked out sample by sample from its definition.
MaskOutcome byDefinition(const std::vector<double>& file, const std::vector<double>& ref, double dy,
                         std::size_t half) {
    // A plain scan of each window, slow but independent of slidingExtremes, to hold Mask::test
    // against. The field tested is left alone; the caller compares the sum of tested and untested
    // with the file's size instead.
    MaskOutcome o;
    for (std::size_t i = 0; i < file.size(); ++i) {
        // A sample with no reference sample at its own index is untested, even when the time
        // tolerance would reach back into the reference.
        if (i >= ref.size()) {
            ++o.untested;
            continue;
        }
        const std::size_t from = i > half ? i - half : 0;
        const std::size_t to = std::min(ref.size() - 1, i + half);
        double low = ref[from], high = ref[from];
        for (std::size_t j = from; j <= to; ++j) {
            low = std::min(low, ref[j]);
            high = std::max(high, ref[j]);
        }
        // At most one of the two distances is positive. With a window from 0.1 to 0.3, dy = 0.1
        // and a sample of 0.55, the excess is 0.55 - 0.3 - 0.1 = 0.15. A sample exactly on the
        // edge gives 0 and is inside.
        const double excess = std::max(low - dy - file[i], file[i] - high - dy);
        if (excess > 0) {
            // The count is tested before it goes up, so the first violation alone sets this field.
            // It holds a sample index here, which the caller turns into seconds.
            if (o.violations++ == 0)
                o.firstViolation = static_cast<double>(i);
            o.worstExcess = std::max(o.worstExcess, excess);
        }
    }
    return o;
}

TEST(CheckMask, FindsPlantedGlitchesWithinTheValueAndTimeTolerances) {
    const std::vector<std::int16_t> ref = unevenSignal(1000);
    // Makes a copy of the reference, delayed, lengthened and with glitches added. The glitches go
    // in last, so their positions are those in the finished file whatever the delay.
    auto with = [&](std::initializer_list<std::pair<std::size_t, int>> glitches,
                    std::ptrdiff_t delay = 0, std::size_t extra = 0) {
        std::vector<std::int16_t> x(ref.size() + extra);
        for (std::size_t i = 0; i < x.size(); ++i) {
            // With a delay of 2, sample 5 takes ref[3]. Indices off either end are clamped, so the
            // first samples repeat ref[0] and extra ones repeat the last. The arithmetic is signed
            // because i - delay can be negative.
            const auto from = static_cast<std::ptrdiff_t>(i) - delay;
            x[i] = ref[static_cast<std::size_t>(
                std::clamp<std::ptrdiff_t>(from, 0, static_cast<std::ptrdiff_t>(ref.size()) - 1))];
        }
        for (const auto& [at, by] : glitches)
            x[at] = static_cast<std::int16_t>(x[at] + by);
        return x;
    };
    const auto [least, greatest] = std::minmax_element(ref.begin(), ref.end());
    // The base for tolerances in per cent. It cannot exceed 2600 counts, or 2.6 V, so the 10% case
    // allows at most 0.26 V and the glitch of 0.4 V has to show.
    const double peakToPeak = (*greatest - *least) * static_cast<double>(0.001f);
    // The expected violations are counts of planted glitches. For the longer file the glitch sits
    // on sample 999, the last one that the reference covers, and the 40 samples after it go
    // untested.
    const struct {
        const char* name;
        std::vector<std::int16_t> file;
        double tolerance; // V, or per cent
        bool percent;
        double timeTolerance; // s
        std::size_t violations;
    } cases[] = {
        {"the reference itself", ref, 0, false, 0, 0},
        {"a glitch above the tolerance", with({{300, 250}}), 0.1, false, 0, 1},
        {"a glitch below the tolerance", with({{300, 50}}), 0.1, false, 0, 0},
        {"glitches up and down", with({{10, -400}, {11, -400}, {900, 700}}), 0.2, false, 0, 3},
        {"per cent of the peak to peak", with({{500, 400}}), 10, true, 0, 1},
        {"late by two samples, no time tolerance", with({}, 2), 0.01, false, 0, 0},
        {"late by two samples within 2 ms", with({}, 2), 0.01, false, 0.002, 0},
        {"longer than the reference", with({{999, 900}}, 0, 40), 0.1, false, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MaskOptions options;
        options.tolerance = c.tolerance;
        options.percent = c.percent;
        options.timeTolerance = c.timeTolerance;
        QString why;
        const auto mask = Mask::make(recordingOf(ref), options, why);
        ASSERT_TRUE(mask) << why.toStdString();
        const auto got = mask->test(recordingOf(c.file), why);
        ASSERT_TRUE(got) << why.toStdString();
        // Turns the tolerance into volts, as byDefinition takes no per cent.
        const double dy = c.percent ? c.tolerance / 100 * peakToPeak : c.tolerance;
        // The half width is a count of samples: 0.002 / 0.001 gives 2. Rounding matters because
        // the quotient of two such decimals can land just below a whole number, which the cast
        // would cut down.
        const MaskOutcome expected =
            byDefinition(valuesOf(recordingOf(c.file)), valuesOf(recordingOf(ref)), dy,
                         static_cast<std::size_t>(std::round(c.timeTolerance / 0.001)));
        // How many samples a delay of two puts outside depends on the random steps, so the table's
        // count is not used for this case; the exact number is still held against byDefinition
        // below.
        if (std::string(c.name).starts_with("late by two samples, no"))
            EXPECT_GT(got->violations, 0u); // the edges of each step are outside
        else
            EXPECT_EQ(got->violations, c.violations);
        EXPECT_EQ(got->violations, expected.violations);
        EXPECT_EQ(got->untested, expected.untested);
        // Each sample of the file is counted once, as tested or as untested.
        EXPECT_EQ(got->tested + got->untested, c.file.size());
        EXPECT_NEAR(got->worstExcess, expected.worstExcess, 1e-12);
        EXPECT_EQ(got->firstViolation.has_value(), expected.firstViolation.has_value());
        if (got->firstViolation && expected.firstViolation) {
            // The mask reports seconds and byDefinition an index, hence the multiplication by the
            // period.
            EXPECT_NEAR(*got->firstViolation, *expected.firstViolation * 0.001f, 1e-12);
        }
        // Runs name their first and last samples, both included, so a run of one sample has first
        // equal to last and needs the + 1 to count.
        std::size_t inRuns = 0;
        for (const auto& [first, last] : got->runs)
            inRuns += last - first + 1;
        EXPECT_EQ(inRuns, got->violations);
    }
}

TEST(CheckMask, RunsAreJoinedAcrossTheirSmallestGapsIntoAsManySpansAsAsked) {
    using Runs = std::vector<std::pair<std::size_t, std::size_t>>;
    // The gaps between these runs are 1, 6, 0, 26 and 2 samples. Down to three spans the gaps of
    // 0, 1 and 2 close; down to two the gap of 6 closes as well, giving 0 to 13 and 40 to 50.
    const Runs runs{{0, 1}, {3, 3}, {10, 12}, {13, 13}, {40, 41}, {44, 50}};
    const struct {
        std::size_t most;
        Runs spans;
    } cases[] = {
        {10, runs},     {6, runs},     {3, {{0, 3}, {10, 13}, {40, 50}}}, {2, {{0, 13}, {40, 50}}},
        {1, {{0, 50}}}, {0, {{0, 50}}}};
    // When the limit already allows all the runs they come back unchanged, even 10 to 12 and 13 to
    // 13, which touch. A limit of 0 gives one span, like a limit of 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.most);
        EXPECT_EQ(analysis::mergedRuns(runs, c.most), c.spans);
    }
    // With no runs there is no span, whatever the limit.
    EXPECT_TRUE(analysis::mergedRuns({}, 3).empty());
}

TEST(CheckMask, RefusesAFileOfAnotherSamplePeriodNamingBoth) {
    QString why;
    const auto mask =
        Mask::make(recordingOf(unevenSignal(100), 0.001f, 0.001f, "ref.owf"), MaskOptions{}, why);
    ASSERT_TRUE(mask);
    // The file has twice the reference's period. The mask refuses it with an empty result and the
    // reason in why, instead of resampling or comparing by index.
    EXPECT_FALSE(mask->test(recordingOf(unevenSignal(100), 0.002f), why));
    // Nine significant digits show the periods as the floats they are. The text names the
    // reference but not the file, whose name the command puts in front.
    EXPECT_EQ(why.toStdString(),
              "its sample period (0.00200000009 s) is not that of ref.owf (0.00100000005 s)");
    // A reference is refused when the mask is made, before any file is tested: one without samples
    // here, one with a period of zero next.
    EXPECT_FALSE(Mask::make(recordingOf({}), MaskOptions{}, why));
    EXPECT_EQ(why, "holds no samples");
    EXPECT_FALSE(Mask::make(recordingOf({1, 2}, 0.0f), MaskOptions{}, why));
    EXPECT_EQ(why, "has no sample period");
}

TEST(CheckAlign, ShiftsAFileThatLagsOrLeadsAndTestsOnlyTheOverlap) {
    const std::size_t n = 4000;
    // The signal has 300 samples to spare on each side of the reference, so a file can be cut from
    // it at a lag of up to 300 either way without running off its ends.
    const std::vector<std::int16_t> base = unevenSignal(n + 600, 9);
    const std::vector<std::int16_t> ref(base.begin() + 300, base.begin() + 300 + n);
    // An empty maxShift leaves the range to the mask's own default. At 1 ms a sample, 0.3 s takes
    // in the lag of 250 and 0.1 s stops at 100.
    const struct {
        std::ptrdiff_t lag; // samples the file lags the reference
        std::optional<double> maxShift;
        bool found;
    } cases[] = {
        {0, {}, true},    {1, {}, true},    {-1, {}, true},    {37, {}, true},
        {-250, {}, true}, {250, 0.3, true}, {250, 0.1, false}, // beyond --max-shift: not found
        {-299, {}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "lag " << c.lag);
        // file[i] = ref[i - lag]: the same stretch of the longer signal, moved.
        const auto from = static_cast<std::size_t>(300 - c.lag);
        // A lag of 250 starts the cut at sample 50 and a lag of -299 at 599. The second ends at
        // 4599, just within the 4600 samples there are.
        const std::vector<std::int16_t> file(base.begin() + static_cast<std::ptrdiff_t>(from),
                                             base.begin() + static_cast<std::ptrdiff_t>(from + n));
        MaskOptions options;
        options.align = true;
        options.maxShift = c.maxShift;
        QString why;
        const auto mask = Mask::make(recordingOf(ref), options, why);
        ASSERT_TRUE(mask);
        const auto got = mask->test(recordingOf(file), why);
        ASSERT_TRUE(got) << why.toStdString();
        // With the true lag out of reach some other shift is chosen. Which one is not fixed here,
        // just that it stays within the 100 samples allowed.
        if (!c.found) {
            EXPECT_NE(got->shiftSamples, c.lag);
            EXPECT_LE(std::abs(got->shiftSamples), 100);
            continue;
        }
        EXPECT_EQ(got->shiftSamples, c.lag);
        EXPECT_NEAR(got->shift, static_cast<double>(c.lag) * 0.001f, 1e-12);
        // Where they overlap the two cuts hold the same samples, so once aligned nothing is
        // outside.
        EXPECT_EQ(got->violations, 0u);
        // A lag of 37 leaves the file's first 37 samples before the reference's start; a lag of
        // -250 leaves its last 250 beyond the end.
        EXPECT_EQ(got->untested, static_cast<std::size_t>(std::abs(c.lag)));
    }
}

TEST(CheckAlign, AFewSamplesOverlappingAtALagDoNotOutweighTheFileAtItsLag) {
    // Smooth noise; the file a quarter of the reference, late or early: at a
    // lag near either end one sample or two overlap, alike by chance.
    std::mt19937 random(2);
    std::vector<double> noise(6000), smooth(noise.size() - 20);
    for (double& v : noise)
        v = std::normal_distribution<double>(0, 1)(random);
    // Each value is the mean of 20 neighbours, so samples close together are alike. That is what
    // lets an overlap of one or two samples correlate almost perfectly by chance.
    for (std::size_t i = 0; i < smooth.size(); ++i)
        for (std::size_t k = 0; k < 20; ++k)
            smooth[i] += noise[i + k] / 20;
    const std::vector<double> ref(smooth.begin() + 1000, smooth.begin() + 5000);
    for (const std::ptrdiff_t lag : {100, -100, 300, -900}) {
        // Starting lag samples before the reference makes file[i] = ref[i - lag]. At 300 the
        // file's first 300 samples precede the reference, while at -900 it lies wholly inside.
        const auto from = smooth.begin() + 1000 - lag;
        const std::vector<double> file(from, from + 1000);
        EXPECT_EQ(bestLag(file, ref, 1000), lag) << lag;
        // The second range goes to one less than the reference's length, where a single sample
        // overlaps. The wider search must not change the answer.
        EXPECT_EQ(bestLag(file, ref, 3999), lag);
    }
}

TEST(CheckAlign, APeriodicFileIsNotMovedByWholePeriods) {
    // A sine of 50 samples a period; the file with a little noise and a
    // glitch near its start. Every whole period is a peak of the correlation:
    // the one of no shift overlaps most, and the glitch stays tested.
    std::mt19937 random(4);
    const std::size_t n = 20000;
    std::vector<std::int16_t> ref(n), file(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 1000 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 50);
        ref[i] = static_cast<std::int16_t>(std::lround(x));
        // The noise of 5 counts, or 0.005 V, is well inside the tolerance of 0.05 V set below, so
        // it adds no violations of its own.
        file[i] = static_cast<std::int16_t>(
            std::lround(x + std::uniform_real_distribution<double>(-5, 5)(random)));
    }
    // The glitch lies within the first period. A shift of +50 would put samples 0 to 49 before the
    // reference and leave it untested, so one violation below also proves that the file was not
    // moved.
    file[30] += 300;
    MaskOptions options;
    options.align = true;
    options.tolerance = 0.05;
    QString why;
    const auto mask = Mask::make(recordingOf(ref), options, why);
    ASSERT_TRUE(mask);
    const auto got = mask->test(recordingOf(file), why);
    ASSERT_TRUE(got) << why.toStdString();
    EXPECT_EQ(got->shiftSamples, 0);
    EXPECT_EQ(got->untested, 0u);
    EXPECT_EQ(got->violations, 1u);
}

TEST(CheckAlign, BestLagIsThatOfTheGreatestCrossCorrelation) {
    std::mt19937 random(1);
    // The file's samples, the reference's, the greatest lag: of equal lengths,
    // and one far shorter than the other, the lags reaching their ends.
    const struct {
        std::size_t file, reference, maxShift;
    } cases[] = {{5, 12, 2}, {64, 71, 32}, {301, 308, 150}, {300, 40, 299}, {40, 300, 299}};
    for (const auto& c : cases) {
        std::vector<double> f(c.file), r(c.reference);
        for (auto& v : f)
            v = std::uniform_real_distribution<double>(-1, 1)(random);
        for (auto& v : r)
            v = std::uniform_real_distribution<double>(-1, 1)(random);
        // Takes its vector by value, so f and r stay as they are. The reference calculation works
        // on data with the mean removed, while bestLag is given the raw values.
        auto centred = [](std::vector<double> v) {
            double mean = 0;
            for (const double x : v)
                mean += x / static_cast<double>(v.size());
            for (double& x : v)
                x -= mean;
            return v;
        };
        const std::vector<double> fc = centred(f), rc = centred(r);
        const auto shift = static_cast<std::ptrdiff_t>(c.maxShift);
        // At lag k: the sum over the samples that overlap, and that over their
        // energies; none where fewer than half the samples of the shorter overlap.
        auto correlation = [&](std::ptrdiff_t k, bool normalised) -> std::optional<double> {
            // Lag k pairs file sample i + k with reference sample i, so a positive k means that
            // the file is late.
            double sum = 0, ef = 0, er = 0;
            std::size_t overlap = 0;
            for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(r.size()); ++i) {
                // Skips reference samples that have no partner in the file at this lag.
                if (i + k < 0 || i + k >= static_cast<std::ptrdiff_t>(f.size()))
                    continue;
                const double a = fc[static_cast<std::size_t>(i + k)];
                const double b = rc[static_cast<std::size_t>(i)];
                sum += a * b;
                ef += a * a;
                er += b * b;
                ++overlap;
            }
            // Lags beyond the range give nothing as well, which keeps the climb below from
            // stepping outside it. For 300 samples against 40, at least 20 must overlap.
            if (k < -shift || k > shift || 2 * overlap < std::min(c.file, c.reference))
                return std::nullopt;
            // Dividing by the root of both energies bounds the result to -1 to 1, so a short
            // overlap can score as high as a long one. That is why the search starts from the
            // plain sum.
            return normalised ? sum / std::sqrt(ef * er) : sum;
        };
        // The greatest sum...
        std::ptrdiff_t best = 0;
        // Lower than any sum these values can give, so the first lag with enough overlap is taken
        // even if its sum is negative.
        double greatest = -1e300;
        for (std::ptrdiff_t k = -shift; k <= shift; ++k)
            if (const auto sum = correlation(k, false); sum && *sum > greatest + 1e-9) {
                // A later lag has to win by more than 1e-9, so sums that differ by rounding alone
                // leave the earlier lag in place.
                greatest = *sum;
                best = k;
            }
        // ...then up the normalised correlation to its nearest peak.
        for (bool moved = true; moved;) {
            // Each step goes to a strictly greater value within a finite range of lags, so the
            // climb ends.
            moved = false;
            // There is a value to read here: lag 0 overlaps the whole of the shorter vector, so
            // the search has found at least one lag, and a step is taken only to a neighbour that
            // has a value.
            const double here = *correlation(best, true);
            const auto up = correlation(best + 1, true), down = correlation(best - 1, true);
            // When both neighbours are higher the greater one is taken, and the upper one if they
            // are equal.
            if (up && *up > here && (!down || *up >= *down)) {
                ++best;
                moved = true;
            } else if (down && *down > here) {
                --best;
                moved = true;
            }
        }
        EXPECT_EQ(bestLag(f, r, c.maxShift), best) << c.file << " " << c.reference;
    }
}

TEST(CheckLimits, ConditionsReadMeasuredFieldsAndSayWhyTheyCannot) {
    // The messages start with the part at fault: the whole text when its shape is wrong, the field
    // when that is unknown or not a number. Bounds in the wrong order are refused instead of
    // making a condition that nothing can meet.
    const struct {
        const char* text;
        const char* error; // empty: read
    } cases[] = {
        {"rms_value < 0.5", ""},
        {"rms_value<=0.5", ""},
        {"frequency_hz between 49 and 51", ""},
        {"samples != 10", ""},
        {"rms_value", "rms_value: a condition is FIELD OP NUMBER (OP one of < <= > >= = !=) or "
                      "FIELD between A and B"},
        {"rms_value < 0.5 extra", "rms_value < 0.5 extra: a condition is FIELD OP NUMBER (OP "
                                  "one of < <= > >= = !=) or FIELD between A and B"},
        {"volume < 3", "volume: no such field"},
        {"serial = 7", "serial: not a number field"},
        {"rms_value < loud", "rms_value: loud is not a number"},
        {"rms_value < nan", "rms_value: nan is not a number"},
        {"rms_value between 2 and 1",
         "rms_value between 2 and 1: the first bound is above the second"},
        {"rms_value between 1", "rms_value between: a condition is rms_value between A and B"},
        {"< 3", "<: no column before it"},
        {"rms_value >", "rms_value >: no value to compare with"},
        {"", "an empty condition"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QString why;
        const auto limit = limitOf(QString::fromUtf8(c.text), why);
        // An empty error string means that the text must parse. Then why has to stay empty too,
        // which the next line checks.
        EXPECT_EQ(limit.has_value(), *c.error == 0);
        EXPECT_EQ(why.toStdString(), c.error);
    }
}

TEST(CheckLimits, VerdictsAreThoseOfTheMeasuredValues) {
    // A square wave of +-1000 counts at 1 mV a count, 10 Hz at 1 kHz: rms 1 V,
    // mean 0, peak to peak 2 V.
    std::vector<std::int16_t> square(1000);
    // Each level lasts 50 samples, so a period is 100 samples or 0.1 s. The 1000 samples hold ten
    // whole periods, which makes the mean exactly 0.
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 50) % 2 == 0 ? 1000 : -1000;
    const Recording r = recordingOf(square, 0.001f, 0.001f);
    // 0.001f widened is slightly above 0.001, so this comes out just over 1 V. The limit rms_value
    // < 1 fails either way, being strict.
    const double rms = 1000 * static_cast<double>(0.001f);
    // peak_to_peak is compared in counts, 2000, whereas rms_value is in volts. The table mixes
    // passes and failures so that each limit's verdict is seen to be its own.
    const struct {
        const char* limit;
        std::optional<double> value;
        bool pass;
    } cases[] = {
        {"rms_value between 0.99 and 1.01", rms, true},
        {"rms_value < 1", rms, false},
        {"peak_to_peak = 2000", 2000, true},
        {"peak_to_peak != 2000", 2000, false},
        {"mean >= 0", 0, true},
        {"frequency_hz > 9.9", 1 / (100 * static_cast<double>(0.001f)), true},
        {"samples <= 999", 1000, false},
    };
    Check check;
    for (const auto& c : cases) {
        QString why;
        // The result is dereferenced without a test, so each text in the table must be one that
        // limitOf accepts.
        check.limits.push_back(*limitOf(QString::fromLatin1(c.limit), why));
    }
    QString why;
    const auto outcome = analysis::check(r, check, why);
    ASSERT_TRUE(outcome) << why.toStdString();
    // There is one result for each limit, in the order they were added, and the loop below pairs
    // them with the cases by index.
    ASSERT_EQ(outcome->limits.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].limit);
        ASSERT_TRUE(outcome->limits[i].value);
        EXPECT_NEAR(*outcome->limits[i].value, *cases[i].value, 1e-9);
        EXPECT_EQ(outcome->limits[i].pass, cases[i].pass);
    }
    // The recording as a whole fails if any limit does, and three of the seven here do.
    EXPECT_FALSE(outcome->pass());

    // A field that has no value for a recording fails its limit: no frequency of DC.
    check.limits = {*limitOf("frequency_hz > 0", why)};
    // A hundred samples all at 5 counts never change, so there is no cycle to time. The check
    // itself still succeeds and returns an outcome; it is the limit inside it that has no value
    // and does not pass.
    const auto flat = analysis::check(recordingOf(std::vector<std::int16_t>(100, 5)), check, why);
    ASSERT_TRUE(flat);
    EXPECT_FALSE(flat->limits[0].value);
    EXPECT_FALSE(flat->pass());
}

} // namespace
