// The amplitude spectrum: against synthetic signals with known answers and a
// direct DFT, for every window.
#include "analysis/spectrum.h"
#include "support/fixtures.h"
#include "tools/signal_shapes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <map>
#include <numbers>
#include <random>
#include <thread>

namespace {

using namespace kelvane;
using namespace kelvane::analysis;

// A sine of `amplitude` counts at `bin` bins of an N-sample span (plus `dc`),
// rounded to counts as a recording holds it.
std::vector<std::int16_t> sine(std::size_t n, double bin, double amplitude, double dc = 0,
                               double phase = 0.3) {
    std::vector<std::int16_t> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<std::int16_t>(std::lround(
            dc + amplitude * std::sin(2 * std::numbers::pi * bin * static_cast<double>(i) /
                                          static_cast<double>(n) +
                                      phase)));
    return x;
}

Spectrum spectrum(const std::vector<std::int16_t>& x, WindowKind window, std::size_t segment = 0,
                  double period = 1.0 / 4096) {
    QString why;
    const auto s = spectrumOf(x, {0, x.size() - 1}, period, window, segment, why);
    EXPECT_TRUE(s.has_value()) << why.toStdString();
    return s.value_or(Spectrum{});
}

TEST(Spectrum, ASineOnABinReadsItsAmplitudeWithEveryWindow) {
    // 60000 samples, as many as a recording holds, at bins whose cycles do not
    // repeat the same few sample values: rounding to counts, the only error,
    // then moves a bin's amplitude by about 0.3 / sqrt(30000) counts. (On a bin
    // whose cycle is a whole number of samples, such as 1000 of 60000, the
    // rounding repeats with the cycle and adds up instead.)
    double worst = 0;
    for (const double amplitude : {1000.0, 30000.0}) {
        for (const double bin : {3.0, 7.0, 1013.0, 12007.0, 29983.0}) {
            const auto x = sine(60000, bin, amplitude);
            const auto k = static_cast<std::size_t>(bin);
            for (const WindowKind window : ALL_WINDOWS) {
                const Spectrum s = spectrum(x, window);
                ASSERT_EQ(s.size, 60000u);
                EXPECT_EQ(s.segments, 1u);
                EXPECT_NEAR(s.amplitude[k], amplitude, amplitude * 1e-5)
                    << windowName(window).toStdString() << " bin " << bin;
                worst = std::max(worst, std::abs(s.amplitude[k] / amplitude - 1));
            }
        }
    }
    const Spectrum s = spectrum(sine(4096, 100, 1000), WindowKind::Hann);
    EXPECT_DOUBLE_EQ(s.frequency(100), 100.0) << "1 Hz a bin at 4096 samples a second";
    std::printf("worst relative amplitude error on a bin: %.2g\n", worst);
}

TEST(Spectrum, OffABinTheFlatTopKeepsTheLevelAndPeaksFindTheFrequency) {
    const double amplitude = 10000;
    double worstFlatTop = 0, worstHann = 0, worstHamming = 0, worstBlackman = 0;
    for (const double bin : {100.13, 100.25, 100.37, 100.5, 733.81}) {
        const auto x = sine(4096, bin, amplitude);
        const Spectrum flat = spectrum(x, WindowKind::FlatTop);
        const double largest = *std::max_element(flat.amplitude.begin(), flat.amplitude.end());
        worstFlatTop = std::max(worstFlatTop, std::abs(dbfs(largest) - dbfs(amplitude)));
        for (const auto& [window, worst, bound] :
             {std::tuple(WindowKind::Hann, &worstHann, 0.02),
              std::tuple(WindowKind::Hamming, &worstHamming, 0.02),
              std::tuple(WindowKind::BlackmanHarris, &worstBlackman, 0.005)}) {
            const std::vector<Peak> peaks = peaksOf(spectrum(x, window), 1);
            ASSERT_EQ(peaks.size(), 1u);
            *worst = std::max(*worst, std::abs(peaks[0].bin - bin));
            EXPECT_NEAR(peaks[0].bin, bin, bound) << windowName(window).toStdString() << " " << bin;
        }
    }
    EXPECT_LT(worstFlatTop, 0.02) << "dB";
    std::printf("worst errors: flat-top %.4f dB; peak bin Hann %.4f, Hamming %.4f, "
                "Blackman-Harris %.5f\n",
                worstFlatTop, worstHann, worstHamming, worstBlackman);
}

TEST(Spectrum, ATone80DecibelsBelowAnotherShowsWithBlackmanHarris) {
    std::vector<std::int16_t> x(4096);
    // Rounded once, as an instrument would record the sum.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<std::int16_t>(
            std::lround(30000 * std::sin(2 * std::numbers::pi * 100.3 * i / 4096.0 + 0.3) +
                        3 * std::sin(2 * std::numbers::pi * 120.3 * i / 4096.0 + 1.1)));
    const std::vector<Peak> peaks = peaksOf(spectrum(x, WindowKind::BlackmanHarris), 10);
    ASSERT_GE(peaks.size(), 2u);
    EXPECT_NEAR(peaks[0].bin, 100.3, 0.01);
    const auto second = std::find_if(peaks.begin() + 1, peaks.end(),
                                     [](const Peak& p) { return std::abs(p.bin - 120.3) < 0.1; });
    ASSERT_NE(second, peaks.end()) << "the quiet tone is among the ten largest peaks";
    EXPECT_NEAR(second->level - peaks[0].level, -80, 1);
}

TEST(Spectrum, DcReadsTheMeanAndWelchKeepsTheAmplitudeWithLessSpread) {
    const auto x = sine(4096, 64, 5000, 500);
    double mean = 0;
    for (const auto v : x)
        mean += v;
    mean /= static_cast<double>(x.size());
    for (const WindowKind window : ALL_WINDOWS)
        EXPECT_NEAR(spectrum(x, window).amplitude[0], mean, 1e-6)
            << windowName(window).toStdString();

    // A sine in noise: one segment of the whole span against Welch segments.
    tools::Shape noisy;
    noisy.kind = "sine";
    noisy.frequency = 256;
    noisy.amplitude = 8000;
    noisy.noise = 2000;
    const auto y = tools::makeSignal(noisy, 65536, 4096);
    const Spectrum whole = spectrum(y, WindowKind::Hann);
    const Spectrum welch = spectrum(y, WindowKind::Hann, 4096);
    EXPECT_EQ(welch.segments, 31u);
    EXPECT_NEAR(whole.amplitude[256 * 16], 8000, 80);
    EXPECT_NEAR(welch.amplitude[256], 8000, 80);
    auto spread = [](const Spectrum& s, std::size_t from, std::size_t to) {
        double sum = 0, squares = 0;
        for (std::size_t k = from; k < to; ++k) {
            const double level = dbfs(s.amplitude[k]);
            sum += level;
            squares += level * level;
        }
        const double n = static_cast<double>(to - from);
        return std::sqrt(squares / n - (sum / n) * (sum / n));
    };
    EXPECT_LT(spread(welch, 600, 1800), spread(whole, 600 * 16, 1800 * 16) / 3)
        << "the noise floor's spread in dB";
}

TEST(Spectrum, AgreesWithADirectDftForOddEvenAndPrimeLengths) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> value(-32768, 32767);
    for (const std::size_t n : {3u, 4u, 255u, 256u, 997u, 4096u, 59999u}) {
        std::vector<std::int16_t> x(n);
        for (auto& v : x)
            v = static_cast<std::int16_t>(value(random));
        for (const WindowKind kind : {WindowKind::Rectangular, WindowKind::Hann}) {
            const Spectrum s = spectrum(x, kind);
            const std::vector<double> w = windowOf(kind, n);
            double windowSum = 0;
            for (const double v : w)
                windowSum += v;
            for (const std::size_t k : {std::size_t{0}, std::size_t{1}, n / 3, n / 2}) {
                std::complex<long double> sum = 0;
                for (std::size_t i = 0; i < n; ++i)
                    sum += static_cast<long double>(x[i] * w[i]) *
                           std::polar<long double>(1, -2 * std::numbers::pi_v<long double> *
                                                          static_cast<long double>(k * i % n) /
                                                          static_cast<long double>(n));
                const double expected =
                    static_cast<double>(std::abs(sum)) / windowSum * (k == 0 || 2 * k == n ? 1 : 2);
                EXPECT_NEAR(s.amplitude[k], expected, 1e-9 * std::max(1.0, expected) + 1e-9)
                    << "N " << n << " bin " << k;
            }
        }
    }
}

TEST(Spectrum, ManyLengthsFromSeveralThreadsAtOnceGiveTheirOwnSpectra) {
    // More lengths than are kept planned, asked for from four threads at once in
    // different orders: each must be transformed by a plan of its own length that
    // lives while it is used, whatever another thread drops meanwhile.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-3000, 3000);
    std::vector<std::int16_t> x(5000);
    for (auto& v : x)
        v = static_cast<std::int16_t>(value(random));
    std::vector<std::size_t> lengths;
    for (std::size_t n = 4000; n < 4040; ++n)
        lengths.push_back(n);
    auto amplitudesOf = [&](std::size_t n, WindowKind kind) {
        QString why;
        const auto s = spectrumOf(x, {0, n - 1}, 1.0 / 4096, kind, 0, why);
        return s ? s->amplitude : std::vector<double>{};
    };
    std::map<std::pair<std::size_t, int>, std::vector<double>> alone;
    for (const std::size_t n : lengths)
        for (const WindowKind kind : {WindowKind::Hann, WindowKind::FlatTop})
            alone[{n, static_cast<int>(kind)}] = amplitudesOf(n, kind);
    std::atomic<int> differing{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::vector<std::size_t> order = lengths;
            std::shuffle(order.begin(), order.end(), std::mt19937(t));
            for (int round = 0; round < 3; ++round)
                for (const std::size_t n : order) {
                    const WindowKind kind = (n + t) % 2 ? WindowKind::Hann : WindowKind::FlatTop;
                    if (amplitudesOf(n, kind) != alone.at({n, static_cast<int>(kind)}))
                        ++differing;
                }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(differing, 0) << "spectra that differ from the same length's alone";
}

TEST(Spectrum, EdgeCases) {
    QString why;
    const std::vector<std::int16_t> two = {100, -100};
    const auto s = spectrumOf(two, {0, 1}, 0, WindowKind::Rectangular, 0, why);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->inHertz) << "no period: cycles per sample";
    EXPECT_DOUBLE_EQ(s->frequency(1), 0.5);
    EXPECT_DOUBLE_EQ(s->amplitude[1], 100);
    EXPECT_DOUBLE_EQ(s->amplitude[0], 0);
    EXPECT_TRUE(spectrumOf(std::vector<std::int16_t>{1, 2, 3}, {0, 2}, std::nan(""),
                           WindowKind::Hann, 0, why));

    const std::vector<std::int16_t> constant(1000, -32768);
    const Spectrum flat = *spectrumOf(constant, {0, 999}, 0.001, WindowKind::Hann, 0, why);
    EXPECT_DOUBLE_EQ(flat.amplitude[0], 32768);
    EXPECT_NEAR(dbfs(flat.amplitude[0]), 0, 1e-9);
    EXPECT_TRUE(peaksOf(flat, 5).empty() || dbfs(peaksOf(flat, 5)[0].amplitude) < -200);

    // A full-scale square: no overflow anywhere.
    std::vector<std::int16_t> square(4096);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 64) % 2 ? -32768 : 32767;
    const Spectrum loud = *spectrumOf(square, {0, 4095}, 1.0 / 4096, WindowKind::FlatTop, 0, why);
    EXPECT_NEAR(dbfs(loud.amplitude[32]), 20 * std::log10(4 / std::numbers::pi), 0.05);

    EXPECT_FALSE(spectrumOf(constant, {5, 5}, 0.001, WindowKind::Hann, 0, why));
    EXPECT_EQ(why, "the span is shorter than 2 samples");
    EXPECT_FALSE(spectrumOf(constant, {0, 99}, 0.001, WindowKind::Hann, 256, why));
    EXPECT_EQ(why, "the segment size (256) is larger than the span (100 samples)");
}

TEST(Spectrogram, ColumnsAreHopsOfAQuarterSegment) {
    const auto x = sine(4096, 512, 10000); // 512 Hz at 4096 a second
    QString why;
    const auto g = spectrogramOf(x, {0, 4095}, 1.0 / 4096, WindowKind::Hann, 0, why);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->size, 512u);
    EXPECT_EQ(g->hop, 128u);
    EXPECT_EQ(g->columns.size(), (4096 - 512) / 128 + 1);
    EXPECT_DOUBLE_EQ(g->secondsPerColumn, 128.0 / 4096);
    for (const auto& column : g->columns) {
        const auto top = std::max_element(column.begin(), column.end()) - column.begin();
        EXPECT_EQ(top, 64) << "512 Hz is bin 64 of 512 at 8 Hz a bin";
        EXPECT_NEAR(column[64], dbfs(10000), 0.01);
    }
    EXPECT_EQ(spectrogramOf(x, {0, 99}, 1.0 / 4096, WindowKind::Hann, 0, why)->size, 100u)
        << "a span shorter than the segment is one segment";
}

TEST(Peaks, NoneStandInTheRoundOffOfAConstantOrSilentSpan) {
    struct Case {
        const char* what;
        std::vector<std::int16_t> samples;
        bool peaks;
    };
    const std::vector<Case> cases = {
        {"constant", std::vector<std::int16_t>(4096, 1000), false},
        {"full-scale constant", std::vector<std::int16_t>(4093, -32768), false},
        {"silent", std::vector<std::int16_t>(1000, 0), false},
        {"a sine of one count", sine(4096, 100.3, 1), true}, // about -90 dBFS: real
    };
    for (const Case& c : cases)
        for (const WindowKind window : ALL_WINDOWS) {
            const std::vector<Peak> peaks = peaksOf(spectrum(c.samples, window), 5);
            EXPECT_EQ(!peaks.empty(), c.peaks) << c.what << ", " << windowName(window).toStdString()
                                               << (peaks.empty() ? 0.0 : peaks[0].level) << " dBFS";
            for (const Peak& p : peaks)
                EXPECT_GT(p.level, PEAK_FLOOR_DBFS);
        }
}

// A sine stands above its highest bin by no more than the window loses half a
// bin off (its scalloping loss): a refined level never rises further, however
// low a neighbour lies.
TEST(Peaks, TheRefinedLevelRisesNoMoreThanTheWindowLosesBetweenBins) {
    // Clean sines on a bin, Hann over 1024 points: beside the rounding's small
    // bins lie bins in the round-off (at bin 0 too, for a sine of phase 0).
    const double amplitude = 10000;
    for (const auto& [bin, phase] : {std::pair(1.0, 0.0), {101.0, 0.3}, {64.0, 0.0}}) {
        const Spectrum s = spectrum(sine(1024, bin, amplitude, 0, phase), WindowKind::Hann, 1024);
        const std::vector<Peak> peaks = peaksOf(s, 1000);
        ASSERT_FALSE(peaks.empty()) << bin;
        EXPECT_NEAR(peaks[0].bin, bin, 0.01);
        EXPECT_NEAR(peaks[0].level, dbfs(amplitude), 0.01) << bin;
        for (const Peak& p : peaks) {
            const double own = dbfs(s.amplitude[static_cast<std::size_t>(std::lround(p.bin))]);
            EXPECT_LE(p.level, own + 1.425) << "sine at " << bin << ": peak at bin " << p.bin;
        }
    }

    // Off a bin each window reads the sine's level within its loss; half a bin
    // off, where the bin has lost all of it, the cosine windows read it whole
    // (the rectangular window's parabola falls short there).
    struct Case {
        WindowKind window;
        double loss; // dB, half a bin off
        bool wholeAtHalf;
    };
    for (const Case& c : std::vector<Case>{{WindowKind::Hann, 1.42, true},
                                           {WindowKind::Hamming, 1.75, true},
                                           {WindowKind::BlackmanHarris, 0.83, true},
                                           {WindowKind::Rectangular, 3.92, false}}) {
        for (const double bin : {100.13, 100.25, 100.37, 100.5, 733.81}) {
            const std::vector<Peak> peaks =
                peaksOf(spectrum(sine(4096, bin, amplitude), c.window), 1);
            ASSERT_EQ(peaks.size(), 1u);
            const double error = peaks[0].level - dbfs(amplitude);
            EXPECT_LE(std::abs(error), c.loss + 0.005)
                << windowName(c.window).toStdString() << " " << bin;
            if (bin == 100.5 && c.wholeAtHalf) {
                EXPECT_NEAR(error, 0, 0.01) << windowName(c.window).toStdString();
            }
        }
    }
}

TEST(Peaks, TheFlatTopReportsItsBinsAmplitudeAndRefinesOnlyTheFrequency) {
    const double amplitude = 10000;
    double worst = 0;
    for (const double bin : {100.0, 100.13, 100.25, 100.37, 100.5, 733.81}) {
        const Spectrum s = spectrum(sine(4096, bin, amplitude), WindowKind::FlatTop);
        const std::vector<Peak> peaks = peaksOf(s, 1);
        ASSERT_EQ(peaks.size(), 1u);
        const auto k = static_cast<std::size_t>(std::lround(peaks[0].bin));
        EXPECT_EQ(peaks[0].amplitude, s.amplitude[k]) << bin;
        EXPECT_EQ(peaks[0].level, dbfs(s.amplitude[k])) << bin;
        // The flat top leaves the parabola less sure of the frequency than
        // with the other windows, but nearer than the bin.
        EXPECT_NEAR(peaks[0].bin, bin, 0.15) << bin;
        EXPECT_LE(std::abs(peaks[0].bin - bin), std::abs(std::round(bin) - bin) + 1e-9) << bin;
        worst = std::max(worst, std::abs(peaks[0].amplitude / amplitude - 1));
    }
    EXPECT_LT(worst, 0.003) << "within the flat-top's 0.02 dB";
    std::printf("flat-top peak amplitude, worst relative error off a bin: %.4f %%\n", worst * 100);
}

TEST(Peaks, AreInTheOrderOfTheAmplitudeShownAndTheLastBinHasOneNeighbour) {
    // Bin 20 is the larger bin, but bin 10 leans on a loud neighbour: refined,
    // it is the larger peak, and listed first.
    Spectrum s;
    s.window = WindowKind::Hann;
    s.size = 64;
    s.binWidth = 1;
    s.amplitude.assign(33, 1.0);
    s.amplitude[32] = 0.5; // N/2: an amplitude of its magnitude, not twice it
    s.amplitude[9] = 99.99;
    s.amplitude[10] = 100;
    s.amplitude[11] = 10;
    s.amplitude[20] = 110;
    std::vector<Peak> peaks = peaksOf(s, 5);
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_NEAR(peaks[0].bin, 9.5, 0.01);
    EXPECT_GT(peaks[0].amplitude, 110);
    EXPECT_NEAR(peaks[1].amplitude, 110, 1e-9);
    ASSERT_EQ(peaksOf(s, 1).size(), 1u);
    EXPECT_EQ(peaksOf(s, 1)[0].bin, peaks[0].bin) << "the largest shown, not the largest bin";

    // The last bin: a peak above the one neighbour it has (a tone at half the
    // rate, even N; near it, odd N, refined onto N/2), not above a louder one.
    for (const std::size_t n : {64u, 65u}) {
        std::vector<std::int16_t> x(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = i % 2 ? -1000 : 1000;
        peaks = peaksOf(spectrum(x, WindowKind::Rectangular), 5);
        ASSERT_FALSE(peaks.empty()) << n;
        EXPECT_EQ(peaks[0].bin, static_cast<double>(n) / 2) << n;
    }
    // Compared as magnitudes: bin 31's amplitude is twice its magnitude, N/2's is one.
    s.amplitude[31] = 4;
    s.amplitude[32] = 1.9;
    for (const Peak& p : peaksOf(s, 5))
        EXPECT_NE(p.bin, 32.0) << "below its neighbour";
    s.amplitude[32] = 2.1;
    peaks = peaksOf(s, 5);
    EXPECT_TRUE(std::any_of(peaks.begin(), peaks.end(), [](const Peak& p) {
        return p.bin == 32.0;
    })) << "above its neighbour";
}

TEST(Peaks, AToneAtHalfTheRateOfAnOddSegmentIsFoundAtHalfTheRateWithItsAmplitude) {
    // 1023 samples alternating +-1000 at 1024 Hz: a 512 Hz component of 1000
    // counts, half a bin above the last bin (511). Its mirror image (bin 512)
    // is the other neighbour: the parabola lands on N/2, where the component
    // and its image are one, so the amplitude is not doubled. Each window
    // within its own accuracy half a bin off its centre (the rectangular one's
    // parabola is rough there).
    std::vector<std::int16_t> x(1023);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = i % 2 ? -1000 : 1000;
    struct Case {
        WindowKind window;
        double tolerance; // relative, of the amplitude
    };
    for (const Case& c : std::vector<Case>{{WindowKind::Rectangular, 0.30},
                                           {WindowKind::Hann, 0.05},
                                           {WindowKind::Hamming, 0.05},
                                           {WindowKind::BlackmanHarris, 0.05},
                                           {WindowKind::FlatTop, 0.003}}) {
        const Spectrum s = spectrum(x, c.window, 0, 1.0 / 1024);
        const std::vector<Peak> peaks = peaksOf(s, 1);
        ASSERT_EQ(peaks.size(), 1u) << windowName(c.window).toStdString();
        EXPECT_DOUBLE_EQ(peaks[0].bin * s.binWidth, 512.0) << windowName(c.window).toStdString();
        EXPECT_NEAR(peaks[0].amplitude, 1000, 1000 * c.tolerance)
            << windowName(c.window).toStdString();
    }
}

TEST(Spectrogram, ColumnsStandForTheMiddleOfTheirSegmentsOverTheAnalysedSamples) {
    const auto x = sine(4096, 512, 10000);
    QString why;
    // 1000 samples from 100: segments of 256 every 64; the last starts at
    // 100 + 11 x 64 = 804 and ends before 1060, short of 1100.
    const auto g = spectrogramOf(x, {100, 1099}, 1.0 / 4096, WindowKind::Hann, 256, why);
    ASSERT_TRUE(g) << why.toStdString();
    ASSERT_EQ(g->columns.size(), 12u);
    EXPECT_EQ(g->period, 1.0 / 4096);
    EXPECT_EQ(g->centreOf(0), 228.0);
    EXPECT_EQ(g->centreOf(11), 932.0);
    EXPECT_EQ(g->analysedEnd(), 1060.0);
    struct Case {
        double position;
        std::size_t column;
    };
    for (const Case& c : std::vector<Case>{
             {0, 0}, {228, 0}, {259.9, 0}, {260.1, 1}, {932, 11}, {1060, 11}, {1e300, 11}})
        EXPECT_EQ(g->columnAt(c.position), c.column) << c.position;

    EXPECT_FALSE(spectrogramOf(x, {0, 99}, 1.0 / 4096, WindowKind::Hann, 256, why))
        << "a segment longer than the span";
    EXPECT_EQ(why, "the segment size (256) is larger than the span (100 samples)");
}

} // namespace
