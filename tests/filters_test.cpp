// The filters against scipy.signal and numpy: the sections of each kind and
// order, their outputs (causal and zero-phase) on a fixed input against values
// made once by tests/filters_reference.py, a longer random signal against
// scipy itself where it is installed, and the requests that are refused.
#include "analysis/filters.h"
#include "filters_reference.h"
#include "support/fixtures.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

namespace kelvane::test {
namespace {

using analysis::FilterKind;
using analysis::FilterStep;
using analysis::Section;

// Turns rows of reference data into FilterStep requests and holds the analysis functions' results
// to the values in those rows. stepOf and kindNamed translate a row, design makes sections of six
// coefficients from the step, and filterCausal and filterZeroPhase run those sections over a
// series in place, so each result starts from its own copy of the input. largest gives the scale
// for the tolerances and worstDifference the error set against it. runChain covers the same path
// in one call and returns a reason when it refuses a request.
FilterKind kindNamed(const std::string& name) {
    if (name == "LowPass")
        return FilterKind::LowPass;
    if (name == "HighPass")
        return FilterKind::HighPass;
    if (name == "BandPass")
        return FilterKind::BandPass;
    if (name == "BandStop")
        return FilterKind::BandStop;
    // Whatever is not matched above becomes a notch, so a new kind in the reference cases needs a
    // branch of its own here.
    return FilterKind::Notch;
}

FilterStep stepOf(const filters_reference::Case& c, bool zeroPhase = false) {
    FilterStep step;
    step.kind = kindNamed(c.kind);
    step.order = c.order;
    step.low = c.f1;
    step.high = c.f2;
    step.q = c.q;
    step.zeroPhase = zeroPhase;
    return step;
}

double largest(const std::vector<double>& x) {
    double m = 0;
    for (double v : x)
        m = std::max(m, std::fabs(v));
    return m;
}

// The largest difference of two equal-length series.
double worstDifference(const std::vector<double>& a, const std::vector<double>& b) {
    EXPECT_EQ(a.size(), b.size());
    double worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

TEST(Filters, SectionsAndOutputsEqualScipysWithinABillionthOfFullScale) {
    using filters_reference::INPUT;
    const double fullScale = largest(INPUT);
    for (const filters_reference::Case& c : filters_reference::CASES) {
        SCOPED_TRACE(analysis::describe(stepOf(c)) + " at " + std::to_string(c.fs) + " Hz");
        const FilterStep step = stepOf(c);
        ASSERT_EQ(analysis::problemOf(step, c.fs), std::nullopt);
        const std::vector<Section> sections = analysis::design(step, c.fs);
        // The reference lists the sections flat, six coefficients each, so i / 6 is the section
        // and i % 6 the place in it: number 8 is coefficient 2 of section 1. The sizes must agree
        // first, or the loop could index past the last section.
        ASSERT_EQ(sections.size() * 6, c.sos.size());
        // The tolerance is 1e-12 absolute up to a magnitude of 1 and relative beyond it, so a
        // coefficient of 4 may differ by 4e-12.
        for (std::size_t i = 0; i < c.sos.size(); ++i)
            EXPECT_NEAR(sections[i / 6][i % 6], c.sos[i],
                        1e-12 * std::max(1.0, std::fabs(c.sos[i])))
                << "coefficient " << i % 6 << " of section " << i / 6;

        std::vector<double> causal = INPUT;
        analysis::filterCausal(sections, causal);
        // The bound follows the input's largest magnitude, not the output's, so a filter that
        // removes nearly all of the signal is not held to a tiny remainder.
        EXPECT_LE(worstDifference(causal, c.causal), 1e-9 * fullScale);

        std::vector<double> zeroPhase = INPUT;
        ASSERT_TRUE(analysis::filterZeroPhase(sections, zeroPhase));
        EXPECT_LE(worstDifference(zeroPhase, c.zeroPhase), 1e-9 * fullScale);

        // The chain gives the same as its parts.
        std::vector<double> chained = INPUT;
        const FilterStep both = stepOf(c, true);
        EXPECT_EQ(analysis::runChain(std::span(&both, 1), c.fs, chained), std::nullopt);
        // Exact equality, without a tolerance: the chain must come to the same bits as the direct
        // calls on the same sections.
        EXPECT_EQ(chained, zeroPhase);
    }
}

TEST(Filters, ACausalFilterOfAConstantLevelStartsInItsSteadyState) {
    for (const filters_reference::Case& c : filters_reference::CASES) {
        SCOPED_TRACE(analysis::describe(stepOf(c)));
        const std::vector<Section> sections = analysis::design(stepOf(c), c.fs);
        // With its memory at zero a filter would need many samples to settle; one that starts as
        // if the first sample had lasted for ever gives its final value at once. Every sample is
        // compared, the first included, so a start-up swing would show.
        std::vector<double> level(500, 1234.5);
        analysis::filterCausal(sections, level);
        // The level's gain at 0 Hz: 1 for a low-pass, band-stop and notch, 0 else.
        const bool passesLevel = c.kind == std::string("LowPass") ||
                                 c.kind == std::string("BandStop") ||
                                 c.kind == std::string("Notch");
        for (double v : level)
            ASSERT_NEAR(v, passesLevel ? 1234.5 : 0.0, 1e-6);
    }
}

TEST(Filters, DerivativeAndIntegralEqualNumpysAndScipys) {
    std::vector<double> derivative = filters_reference::INPUT;
    analysis::differentiate(derivative, filters_reference::DT);
    EXPECT_LE(worstDifference(derivative, filters_reference::DERIVATIVE),
              1e-12 * largest(filters_reference::DERIVATIVE));
    std::vector<double> integral = filters_reference::INPUT;
    analysis::integrate(integral, filters_reference::DT);
    EXPECT_LE(worstDifference(integral, filters_reference::INTEGRAL),
              1e-12 * largest(filters_reference::INTEGRAL));
    // The shortest inputs: two samples (one-sided at both ends), one sample.
    std::vector<double> two = {1, 4};
    // (4 - 1) / 0.5 = 6, the one difference there is, given for both samples.
    analysis::differentiate(two, 0.5);
    EXPECT_EQ(two, (std::vector<double>{6, 6}));
    std::vector<double> one = {7};
    // The running integral starts at 0 on the first sample, so a lone 7 covers no time and gives
    // 0.
    analysis::integrate(one, 0.5);
    EXPECT_EQ(one, std::vector<double>{0});
}

TEST(Filters, MagnitudeResponseIsTheSectionsGainAtEachFrequency) {
    FilterStep lowPass;
    // Kind and order keep their defaults, a low-pass of order 4, which is where the exponent 8 = 2
    // x 4 below comes from.
    lowPass.low = 40;
    const std::vector<double> f = {0, 40, 100, 499};
    const std::vector<double> m = analysis::magnitudeResponse(std::span(&lowPass, 1), 1000, f);
    // A digital Butterworth filter's magnitude at the prewarped frequencies.
    for (std::size_t i = 0; i < f.size(); ++i) {
        // The tangents account for the bilinear transform's warping of frequency. The ratio is 0
        // at 0 Hz for a gain of 1, 1 at the 40 Hz cutoff for 1 / sqrt(2), and about 2.57 at 100 Hz
        // for a gain of about 0.023. At 500 Hz the tangent has its pole, so the list stops at 499.
        const double ratio = std::tan(M_PI * f[i] / 1000) / std::tan(M_PI * 40 / 1000);
        EXPECT_NEAR(m[i], 1 / std::sqrt(1 + std::pow(ratio, 8)), 1e-12) << f[i] << " Hz";
    }
    FilterStep notch;
    notch.kind = FilterKind::Notch;
    notch.low = 50;
    notch.zeroPhase = true; // forward and back: squared
    const std::vector<double> steps[] = {
        analysis::magnitudeResponse(std::span(&notch, 1), 1000, std::vector<double>{50, 0})};
    EXPECT_NEAR(steps[0][0], 0, 1e-12);
    EXPECT_NEAR(steps[0][1], 1, 1e-12);
    // A chain multiplies its steps' magnitudes.
    const FilterStep chain[] = {lowPass, notch};
    const std::vector<double> both = analysis::magnitudeResponse(chain, 1000, f);
    const std::vector<double> notchAlone =
        analysis::magnitudeResponse(std::span(&notch, 1), 1000, f);
    for (std::size_t i = 0; i < f.size(); ++i)
        EXPECT_NEAR(both[i], m[i] * notchAlone[i], 1e-15);
}

TEST(Filters, BadRequestsAreRefusedWithTheReason) {
    const auto step = [](FilterKind kind, double low, double high = 0, int order = 4,
                         double q = 30) {
        FilterStep s;
        s.kind = kind;
        s.low = low;
        s.high = high;
        s.order = order;
        s.q = q;
        return s;
    };
    struct Case {
        FilterStep step;
        double fs;
        const char* reason;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Where a row breaks more than one rule, the reason shows which is judged first: an infinite
    // frequency is called not finite, though it is not below 500 Hz either, and 40 Hz at a rate of
    // 0 is blamed on the sample period. A derivative has no frequency to check, so its 0 draws no
    // complaint about one.
    const Case cases[] = {
        {step(FilterKind::LowPass, 0), 1000, "the frequency 0 Hz is not above 0"},
        {step(FilterKind::HighPass, -5), 1000, "the frequency -5 Hz is not above 0"},
        {step(FilterKind::LowPass, 500), 1000,
         "the frequency 500 Hz is not below half the sample rate (500 Hz)"},
        {step(FilterKind::LowPass, inf), 1000, "the frequency inf is not a finite number"},
        {step(FilterKind::LowPass, std::nan("")), 1000, "the frequency nan is not a finite number"},
        {step(FilterKind::LowPass, 40, 0, 0), 1000, "the order 0 is not from 1 to 10"},
        {step(FilterKind::LowPass, 40, 0, 11), 1000, "the order 11 is not from 1 to 10"},
        {step(FilterKind::BandPass, 100, 10), 1000,
         "the band's lower edge 100 Hz is not below its upper edge 10 Hz"},
        {step(FilterKind::BandStop, 50, 50), 1000,
         "the band's lower edge 50 Hz is not below its upper edge 50 Hz"},
        {step(FilterKind::BandPass, 10, 600), 1000,
         "the frequency 600 Hz is not below half the sample rate (500 Hz)"},
        {step(FilterKind::Notch, 50, 0, 4, 0), 1000, "the quality factor Q 0 is not above 0"},
        {step(FilterKind::LowPass, 40), 0, "the recording has no usable sample period"},
        {step(FilterKind::Derivative, 0), 0, "the recording has no usable sample period"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(analysis::problemOf(c.step, c.fs), std::string(c.reason));
        std::vector<double> x(100, 1.0);
        const auto why = analysis::runChain(std::span(&c.step, 1), c.fs, x);
        ASSERT_TRUE(why.has_value());
        // runChain may put the step's description around the reason, so its text is searched,
        // where problemOf's is compared whole.
        EXPECT_NE(why->find(c.reason), std::string::npos) << *why;
    }
    // Too few samples: the zero-phase padding (3 x (2 x 2 sections + 1) = 15
    // samples for an order 4) needs one more; the derivative needs two.
    FilterStep zeroPhase = step(FilterKind::LowPass, 40);
    zeroPhase.zeroPhase = true;
    std::vector<double> fifteen(15, 1.0), sixteen(16, 1.0);
    EXPECT_EQ(analysis::runChain(std::span(&zeroPhase, 1), 1000, fifteen),
              "low-pass 40 Hz, order 4, zero-phase: needs more than 15 samples (the padding at "
              "each end), the recording holds 15");
    // A refused request must leave the samples as they were.
    EXPECT_EQ(fifteen, std::vector<double>(15, 1.0));
    EXPECT_EQ(analysis::runChain(std::span(&zeroPhase, 1), 1000, sixteen), std::nullopt);
    const FilterStep derivative = step(FilterKind::Derivative, 0);
    std::vector<double> one(1, 1.0);
    EXPECT_EQ(analysis::runChain(std::span(&derivative, 1), 1000, one),
              "derivative: needs 2 samples at least, the recording holds 1");
}

TEST(Filters, DescriptionsSayTheKindFrequenciesAndOrder) {
    FilterStep s;
    s.low = 40;
    EXPECT_EQ(analysis::describe(s), "low-pass 40 Hz, order 4");
    s.kind = FilterKind::BandStop;
    s.low = 49.5;
    s.high = 50.5;
    s.order = 2;
    s.zeroPhase = true;
    EXPECT_EQ(analysis::describe(s), "band-stop 49.5 to 50.5 Hz, order 2, zero-phase");
    FilterStep n;
    n.kind = FilterKind::Notch;
    n.low = 60;
    n.q = 35;
    FilterStep d;
    d.kind = FilterKind::Integral;
    // A notch is described by its Q in place of an order and an integral by its name alone; a
    // semicolon joins the steps in array order.
    const FilterStep chain[] = {n, d};
    EXPECT_EQ(analysis::describe(chain), "notch 60 Hz, Q 35; integral");
}

// A longer random signal against scipy itself, where /usr/bin/python3 has it.
TEST(Filters, ALongRandomSignalEqualsScipyLive) {
    // execute gives a negative number when the program cannot be started, so a machine without
    // this Python is skipped as well as one without scipy.
    if (QProcess::execute("/usr/bin/python3", {"-c", "import scipy.signal"}) != 0)
        GTEST_SKIP() << "scipy cannot be imported by /usr/bin/python3";
    Scratch scratch;
    std::mt19937 random(36);
    std::normal_distribution<double> noise(0, 3000);
    std::vector<double> x(20000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 5000 + 10000 * std::sin(static_cast<double>(i) * 0.01) + noise(random);
    const QString in = scratch.path("in.raw"), out = scratch.path("out.raw");
    {
        // The block closes the file, and so flushes it, before Python opens it. It holds bare
        // doubles in the machine's own byte order, 160000 bytes with no header.
        std::ofstream file(in.toStdString(), std::ios::binary);
        file.write(reinterpret_cast<const char*>(x.data()),
                   static_cast<std::streamsize>(x.size() * sizeof(double)));
    }
    // The three empty lists are the reference coefficients and outputs, not needed as scipy works
    // out the outputs during the run. The last row, a tenth-order low-pass at 1 Hz of 1000, has
    // poles very near the unit circle, where rounding errors weigh heavily.
    const filters_reference::Case cases[] = {
        {"LowPass", 4, 40, 0, 0, 1000, {}, {}, {}},  {"HighPass", 8, 2, 0, 0, 1000, {}, {}, {}},
        {"BandPass", 6, 5, 60, 0, 1000, {}, {}, {}}, {"BandStop", 3, 45, 55, 0, 1000, {}, {}, {}},
        {"Notch", 0, 50, 0, 30, 1000, {}, {}, {}},   {"LowPass", 10, 1, 0, 0, 1000, {}, {}, {}},
    };
    for (const filters_reference::Case& c : cases) {
        SCOPED_TRACE(analysis::describe(stepOf(c)));
        QProcess python;
        // Seventeen significant digits carry a double through text unchanged, so scipy designs
        // from the same numbers.
        python.start("/usr/bin/python3",
                     {QStringLiteral(KELVANE_TESTS_DIR "/filters_reference.py"),
                      QStringLiteral("--filter"), c.kind, QString::number(c.order),
                      QString::number(c.f1, 'g', 17), QString::number(c.f2, 'g', 17),
                      QString::number(c.q, 'g', 17), QString::number(c.fs, 'g', 17), in, out});
        ASSERT_TRUE(python.waitForFinished(60000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        // Both results come back in one file, causal first: 2 x 20000 doubles, 320000 bytes.
        std::vector<double> want(2 * x.size());
        std::ifstream file(out.toStdString(), std::ios::binary);
        file.read(reinterpret_cast<char*>(want.data()),
                  static_cast<std::streamsize>(want.size() * sizeof(double)));
        ASSERT_EQ(file.gcount(), static_cast<std::streamsize>(want.size() * sizeof(double)));
        const std::vector<double> wantCausal(want.begin(), want.begin() + x.size());
        const std::vector<double> wantZeroPhase(want.begin() + x.size(), want.end());
        const double fullScale = largest(x);
        const std::vector<Section> sections = analysis::design(stepOf(c), c.fs);
        std::vector<double> causal = x, zeroPhase = x;
        analysis::filterCausal(sections, causal);
        ASSERT_TRUE(analysis::filterZeroPhase(sections, zeroPhase));
        EXPECT_LE(worstDifference(causal, wantCausal), 1e-9 * fullScale);
        EXPECT_LE(worstDifference(zeroPhase, wantZeroPhase), 1e-9 * fullScale);
    }
}

} // namespace
} // namespace kelvane::test
