// The picture of a recording: summary, envelope, ticks, the drawn image, and the
// window's waveform view.
#include "support/cli_runner.h"
#include "support/window_fixture.h"
#include "waveform/painter.h"
#include "waveform/spectrum_painter.h"
#include "waveform/ticks.h"
#include "window/waveform/waveform_window.h"

#include "conversion/wav_conversion.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QXmlStreamReader>

#include <limits>
#include <map>
#include <random>
#include <set>

namespace {

using namespace kelvane;
using namespace kelvane::waveform;

// The summary is built from trace.samples, not from the parameter, which has been moved from by
// then. A period of 0 means that none is known; the time axis then has no unit and counts samples.
Trace traceOf(std::vector<std::int16_t> samples, double secondsPerSample = 0) {
    Trace trace;
    trace.title = "t.owf";
    trace.samples = std::move(samples);
    trace.secondsPerSample = secondsPerSample;
    trace.summary = Summary(trace.samples);
    return trace;
}

// Each answer of the summary is checked against a plain scan of the same samples. The fixed seed
// makes a failure repeat with the same data and ranges.
TEST(WaveformSummary, GivesTheExtremesOfAnyRange) {
    std::mt19937 random(3);
    std::vector<std::int16_t> samples(60001);
    for (auto& s : samples)
        s = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(random));
    const Summary summary(samples);
    for (int i = 0; i < 2000; ++i) {
        std::size_t a = std::uniform_int_distribution<std::size_t>(0, samples.size() - 1)(random);
        std::size_t b = std::uniform_int_distribution<std::size_t>(0, samples.size() - 1)(random);
        // Every third round takes i % 7, so 0 to 6, samples beyond a, cut off at the last sample.
        // With the increment below, such a range holds 1 to 7 samples.
        if (i % 3 == 0)
            b = a + std::min<std::size_t>(i % 7, samples.size() - 1 - a); // short ranges too
        std::tie(a, b) = std::minmax(a, b);
        // range() takes its end exclusive, as the iterators below do, so b moves one past the last
        // sample wanted and no range is empty.
        ++b;
        const auto [lo, hi] = std::minmax_element(samples.begin() + static_cast<long>(a),
                                                  samples.begin() + static_cast<long>(b));
        const MinMax m = summary.range(a, b);
        ASSERT_EQ(m.min, *lo) << a << ".." << b;
        ASSERT_EQ(m.max, *hi) << a << ".." << b;
    }
}

// The level changes every 333 samples, which gives 180 edges in 60000 samples. A column that holds
// an edge must report both levels, and no column may report a value in between.
TEST(WaveformEnvelope, ASquareWaveSpansExactlyItsTwoLevels) {
    std::vector<std::int16_t> square(60000);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 333) % 2 == 0 ? 700 : -300;
    const Trace trace = traceOf(square);
    // The widths run from wide columns to empty ones: 97 columns are about 625 samples apart,
    // longer than a level lasts; 1920 are about 31 apart; 60000 hold one each; 150000 outnumber
    // the samples.
    for (const int width : {97, 1200, 1920, 60000, 150000}) {
        const std::vector<MinMax> columns = envelope(trace, fullView(trace), width);
        ASSERT_EQ(columns.size(), static_cast<std::size_t>(width));
        int spanning = 0;
        for (const MinMax& m : columns) {
            // A column without samples has its maximum below its minimum. At the smaller widths it
            // is not skipped, so its {0, -1} would fail the assertions below, 0 being neither
            // level.
            if (m.max < m.min && width > 60000)
                continue; // more columns than samples: some hold none
            ASSERT_TRUE(m.min == -300 || m.min == 700) << width;
            ASSERT_TRUE(m.max == -300 || m.max == 700) << width;
            spanning += m.min == -300 && m.max == 700;
        }
        // Edges fall between columns only where a column boundary meets one
        // exactly; each of the other 180 edges makes a column span both levels.
        // The first and the last column are half as wide (their middles on the
        // first and the last sample) and may hold a single level.
        if (width <= 1920) {
            // At 97 columns this asks for 95, every one but the first and the last. At 1200 and
            // 1920 it asks for 170 of the 180 edges, which leaves ten for those that meet a
            // boundary.
            EXPECT_GE(spanning, std::min(width - 2, 170)) << width;
        }
    }
}

TEST(WaveformEnvelope, EachColumnHoldsTheSamplesWhoseTimesFallInIt) {
    // Samples 0..9 holding 100 + i, sample i at position i; a column holds the
    // positions within half a column of its middle, the first column's middle
    // at the view's first position and the last's at its last.
    std::vector<std::int16_t> samples(10);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(100 + i);
    const Trace trace = traceOf(samples);
    struct Case {
        double first, last;
        int width;
        std::vector<std::pair<int, int>> columns; // {min, max}; {0, -1}: empty
    };
    // Column middles stand (last - first) / (width - 1) apart. For {0, 9, 4} that is 3, with
    // middles at 0, 3, 6 and 9 and boundaries at 1.5, 4.5 and 7.5, so the columns hold samples
    // 0-1, 2-4, 5-7 and 8-9. In the two far views one column is wide enough to hold all ten
    // samples, and its positions go far beyond the recording's indices.
    for (const Case& c : std::vector<Case>{
             {-6, -2, 5, {{0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}}},         // wholly before
             {11, 15, 5, {{0, -1}, {0, -1}, {0, -1}, {0, -1}, {0, -1}}},         // wholly after
             {-2, 2, 5, {{0, -1}, {0, -1}, {100, 100}, {101, 101}, {102, 102}}}, // the start
             {7, 11, 5, {{107, 107}, {108, 108}, {109, 109}, {0, -1}, {0, -1}}}, // the end
             {0, 4, 5, {{100, 100}, {101, 101}, {102, 102}, {103, 103}, {104, 104}}}, // one each
             {0, 9, 4, {{100, 101}, {102, 104}, {105, 107}, {108, 109}}},             // 3 a column
             {0, 1, 5, {{100, 100}, {0, -1}, {0, -1}, {0, -1}, {101, 101}}}, // between two samples
             {-1e15, 9, 2, {{0, -1}, {100, 109}}},                           // far to the left
             {0, 2e15, 2, {{100, 109}, {0, -1}}},                            // far to the right
         }) {
        // The count range 0..1 holds none of the values 100 to 109, yet they are reported: an
        // envelope depends on the view's time span only.
        const std::vector<MinMax> columns = envelope(trace, {c.first, c.last, 0, 1}, c.width);
        ASSERT_EQ(columns.size(), c.columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(columns[i].min, c.columns[i].first) << c.first << ".." << c.last << " " << i;
            EXPECT_EQ(columns[i].max, c.columns[i].second) << c.first << ".." << c.last << " " << i;
        }
    }
}

TEST(SpectrogramImage, ColumnsStandAtTheMiddleOfTheirSegmentsAndFillTheAnalysedSamples) {
    // Segments of 256 samples a hop of 64 apart from sample 1000: each column
    // is a hop wide around its segment's middle, but the first and the last
    // reach the ends of the analysed samples, so the plot has no blank edges.
    struct Case {
        std::vector<float> levels; // a column each; -10 is the top colour
        // The edges of the top-coloured stretches, as fractions of the plot's width.
        std::vector<std::pair<double, double>> loud;
    };
    // Three segments start at 1000, 1064 and 1128, so their middles are 1128, 1192 and 1256 and
    // the inner boundaries lie halfway, at 1160 and 1224. The last segment ends at 1128 + 256 =
    // 1384, 384 samples after the start. Two segments cover 320 samples and meet at 1160, which is
    // 160 / 320 of the width.
    for (const Case& c : std::vector<Case>{
             // 1000..1383: cells 1000..1160, 1160..1224, 1224..1384.
             {{-10, -40, -10}, {{0, 160.0 / 384}, {224.0 / 384, 1}}},
             {{-40, -10, -40}, {{160.0 / 384, 224.0 / 384}}},
             {{-10}, {{0, 1}}}, // one segment fills the plot
             {{-10, -40}, {{0, 160.0 / 320}}},
         }) {
        SCOPED_TRACE(c.levels.size());
        analysis::Spectrogram gram;
        gram.size = 256;
        gram.hop = 64;
        // These agree with one second per sample: a hop of 64 samples lasts 64 seconds, and 256
        // samples give bins 1/256 Hz apart.
        gram.binWidth = 1.0 / 256;
        gram.secondsPerColumn = 64;
        gram.firstSample = 1000;
        // A segment of 256 samples has 256 / 2 + 1 = 129 bins. All get the same level, so any row
        // of the plot shows the column's colour and one row is enough to check.
        for (const float level : c.levels)
            gram.columns.push_back(std::vector<float>(129, level));
        QImage image(1000, 400, QImage::Format_RGB32);
        QPainter painter(&image);
        paintSpectrogram(painter, image.rect(), gram, "g");
        // The painter has to be finished before the image's pixels are read.
        painter.end();
        QRect plot = spectrumPlotArea(image.rect());
        // The width used here must match the one the spectrogram is painted in, since every
        // expected edge is a fraction of it.
        plot.setWidth(plot.width() - 70); // the colour bar's room
        const int row = plot.center().y();
        // The grid's lines cross the cells: a few pixels of a loud stretch may
        // be theirs, but no quiet pixel is loud and no edge is blank.
        int loudPixels = 0, loudExpected = 0;
        for (int x = plot.left(); x <= plot.right(); ++x) {
            // The pixel's middle as a fraction of the plot's width, the measure in which the loud
            // stretches are given.
            const double at = (x + 0.5 - plot.left()) / plot.width();
            bool loud = false, near = false;
            for (const auto& [from, to] : c.loud) {
                // A pixel less than 1.5 pixels from an edge may fall to either side by rounding,
                // so `near` takes it out of the comparison below.
                loud = loud || (at > from && at < to);
                near = near || std::abs(at - from) * plot.width() < 1.5 ||
                       std::abs(at - to) * plot.width() < 1.5;
            }
            const bool painted = (image.pixel(x, row) & 0xffffff) == viridis(1);
            // Beside the plot's frame, the edges are painted as their cells.
            if (x == plot.left() + 3 || x == plot.right() - 3) {
                // Checked in both directions and without the allowance for grid lines: a blank
                // margin at a loud edge fails here, though the 97 percent below could hide it.
                EXPECT_EQ(painted, loud) << "the edge pixel " << x;
            } else if (!near) {
                loudExpected += loud;
                loudPixels += loud && painted;
                if (!loud) {
                    EXPECT_FALSE(painted) << x;
                }
            }
        }
        // Grid lines may cover up to 3 percent of the loud pixels. Quiet pixels have no such
        // allowance; each was checked on its own above.
        EXPECT_GE(loudPixels, loudExpected * 0.97) << "of " << loudExpected;
    }
}

// A range with its expected ticks. A step of 0 with no labels stands for a range that gives none.
struct TickCase {
    double low, high;
    int maxTicks;
    double step;
    std::vector<const char*> labels;
};

TEST(WaveformTicks, FallOnRoundValues) {
    // The step is the smallest round one that keeps within maxTicks. For -1050..1050 with 8
    // allowed, 200 would give 11 ticks, while 500 gives 5. For -7..93 with 3 allowed, 20 would
    // give 5 and 50 gives 2. Exactly maxTicks is allowed: 0..5 in steps of 0.5 has 11.
    for (const TickCase& c : std::vector<TickCase>{
             {0,
              5,
              11,
              0.5,
              {"0.0", "0.5", "1.0", "1.5", "2.0", "2.5", "3.0", "3.5", "4.0", "4.5", "5.0"}},
             {-1050, 1050, 8, 500, {"-1000", "-500", "0", "500", "1000"}},
             {0.0001, 0.00042, 5, 0.0001, {"0.0001", "0.0002", "0.0003", "0.0004"}},
             {-7, 93, 3, 50, {"0", "50"}},
             {-0.3, 0.3, 4, 0.2, {"-0.2", "0.0", "0.2"}},
             {0, 60000, 10, 10000, {"0", "10000", "20000", "30000", "40000", "50000", "60000"}},
             {12.3, 12.3, 5, 0, {}},
         }) {
        const Ticks ticks = ticksFor(c.low, c.high, c.maxTicks);
        EXPECT_DOUBLE_EQ(ticks.step, c.step) << c.low << ".." << c.high;
        std::vector<std::string> labels;
        // The label needs the step as well as the value, as the step sets the decimals: 1 reads
        // "1.0" in steps of 0.5 but "0" has none in steps of 50.
        for (const double v : ticks.values)
            labels.push_back(tickLabel(v, ticks.step).toStdString());
        EXPECT_EQ(labels, std::vector<std::string>(c.labels.begin(), c.labels.end()))
            << c.low << ".." << c.high;
    }
}

TEST(WaveformTicks, AlwaysEndWithinTheCapForExtremeRanges) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double huge = std::numeric_limits<double>::max();
    struct Case {
        double low, high;
        int maxTicks;
        bool some; // ticks expected
    };
    // Several ranges defeat plain arithmetic. From -huge to huge both ends are finite but their
    // difference overflows to infinity. At 2^60 neighbouring doubles are 256 apart, so 4096 spans
    // only 16 of them and a smaller step would not move a value. Around 449 they are about 5.7e-14
    // apart, which leaves some 17 in a range of 1e-12.
    for (const Case& c : std::vector<Case>{
             {nan, 1, 5, false},
             {0, nan, 5, false},
             {-inf, inf, 5, false},
             {0, inf, 5, false},
             {1, 1, 5, false},
             {2, 1, 5, false},
             {0, tiny, 5, false},
             {tiny, 4 * tiny, 5, false},
             {-huge, huge, 5, true},
             {1e300, 1.0000001e300, 5, true},
             {0x1p60, 0x1p60 + 4096, 10, true},        // indices past 2^53
             {449.24145, 449.24145 + 1e-12, 10, true}, // a range of 1e-12 counts
             {1e-310, 2e-310, 5, true},                // denormals the step can still hold
             {0, 1, 1000000, true},                    // asked for far too many
             {0, 1, -3, false},
         }) {
        const Ticks ticks = ticksFor(c.low, c.high, c.maxTicks);
        EXPECT_EQ(!ticks.values.empty(), c.some) << c.low << ".." << c.high;
        // MAX_TICKS holds whatever the caller asks for, as with the million ticks above.
        EXPECT_LE(ticks.values.size(), static_cast<std::size_t>(MAX_TICKS));
        // Strictly rising values show that no tick was repeated by a step too small for its
        // magnitude. Starting at 1 also suits an empty list.
        for (std::size_t i = 1; i < ticks.values.size(); ++i)
            EXPECT_GT(ticks.values[i], ticks.values[i - 1]);
    }
}

TEST(WaveformTicks, RandomViewsGiveFewDistinctLabels) {
    std::mt19937_64 random(17);
    // The exponents run from denormals to near the largest double. Centre and width are drawn
    // apart, so a view may be extremely narrow and far from zero, or far wider than its distance
    // from it.
    std::uniform_real_distribution<double> exponent(-320, 308), unit(-1, 1);
    for (int i = 0; i < 20000; ++i) {
        const double centre = unit(random) * std::pow(10.0, exponent(random));
        const double width = std::abs(unit(random)) * std::pow(10.0, exponent(random));
        // Zero and negative counts are asked for too.
        const int wanted = std::uniform_int_distribution<int>(-2, 100)(random);
        // Odd rounds have a unit and even ones none, so both ways of writing labels are tried.
        const AxisLabels axis =
            axisLabels(centre - width, centre + width, wanted, i % 2 ? QString("V") : QString());
        ASSERT_LE(axis.ticks.values.size(), static_cast<std::size_t>(MAX_TICKS));
        ASSERT_EQ(axis.labels.size(), axis.ticks.values.size());
        const std::set<QString> distinct(axis.labels.begin(), axis.labels.end());
        // The message is built only on failure. The sizes then differ, so there is at least one
        // label for front() to return.
        ASSERT_EQ(distinct.size(), axis.labels.size())
            << centre << " +- " << width << ": " << axis.labels.front().toStdString();
    }
}

// What a label reads as: its number, prefix and exponent, without the unit.
double readLabel(QString text, const QString& unit) {
    // The unit goes first because the prefix stands right before it: "20 mV" loses V, then m gives
    // a scale of 1e-3, and 20 reads as 0.02.
    if (!unit.isEmpty()) {
        EXPECT_TRUE(text.endsWith(unit)) << text.toStdString();
        text.chop(unit.size());
    }
    text = text.trimmed();
    static const std::map<QChar, double> prefixes = {
        {u'f', 1e-15}, {u'p', 1e-12}, {u'n', 1e-9}, {QChar(0xB5), 1e-6}, {u'm', 1e-3},
        {u'k', 1e3},   {u'M', 1e6},   {u'G', 1e9},  {u'T', 1e12},        {u'P', 1e15}};
    double scale = 1;
    // A prefix is looked for only where there is a unit; without one the text must be a number as
    // it stands. The check for empty text keeps back() from being called on nothing.
    if (!unit.isEmpty() && !text.isEmpty() && prefixes.count(text.back())) {
        scale = prefixes.at(text.back());
        text.chop(1);
        text = text.trimmed();
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    EXPECT_TRUE(ok) << text.toStdString();
    return value * scale;
}

TEST(WaveformAxes, LabelsAreDistinctOrderedFitAndReadBackAsTheirTicks) {
    struct Case {
        const char* what;
        double secondsPerSample, unitsPerCount;
        const char* units;
        ViewRange view;
    };
    // Widths are measured at 11 pixels. The checks of fit below mean something only while the axes
    // are drawn with a font of the same size.
    const QFont font = [] {
        QFont f;
        f.setPixelSize(11);
        return f;
    }();
    const QFontMetrics metrics(font);
    // The cases press on different parts of a label: count ranges so narrow that neighbours differ
    // only in late digits, periods of 1e-45 s and 3e38 s that no prefix in readLabel reaches, and
    // a trace with neither period nor units.
    for (const Case& c : std::vector<Case>{
             {"the whole of a recording", 1.0 / 4096, 0.001, "V", {0, 60000, -50, 1050}},
             {"eight zooms into the counts",
              1.0 / 4096,
              0.001,
              "V",
              {0, 60000, 449.24145, 449.2415}},
             {"seven zooms", 1.0 / 4096, 0.001, "V", {0, 60000, 449.2414, 449.2416}},
             {"a pico-ampere probe", 1.0 / 4096, 1e-12, "A", {0, 60000, -32768, 32767}},
             {"a period of 1e-45 s", 1e-45, 1, "V", {0, 60000, -1, 1}},
             {"a period of 3e38 s", 3e38, 1, "V", {0, 60000, -1, 1}},
             {"deep in time", 1.0 / 4096, 1e6, "Pa", {59990.25, 59994.25, -3, 3}},
             {"no period, no units", 0, 0, "", {12345.5, 12349.5, -32768, 32767}},
             {"a tiny count range far out", 1, 1, "V", {0, 10, 32000.0001, 32000.0011}},
         }) {
        SCOPED_TRACE(c.what);
        // Two samples are enough, because the view is given and need not lie within the recording.
        Trace trace = traceOf({0, 1}, c.secondsPerSample);
        trace.unitsPerCount = c.unitsPerCount;
        trace.units = c.units;
        const QRect bounds(0, 0, 1200, 400);
        const Layout layout = layoutFor(bounds, trace, c.view);
        struct Axis {
            const AxisLabels& labels;
            QString unit;
        };
        const QString timeUnit = c.secondsPerSample > 0 ? "s" : "";
        // Each Axis refers to labels inside `layout`, which has to outlive this loop. The right
        // axis carries the trace's units, the left one plain counts.
        for (const Axis& axis : {Axis{layout.x, timeUnit}, Axis{layout.left, ""},
                                 Axis{layout.right, QString(c.units)}}) {
            const AxisLabels& a = axis.labels;
            // The axis is recognised by its address, which works because Axis holds a reference; a
            // copy would never match.
            if (&a == &layout.right && !layout.hasRight)
                continue;
            ASSERT_GE(a.labels.size(), 2u);
            // What an axis's labels have in common may be written once as an offset. A label reads
            // as its tick only with the offset added back.
            const double offset = a.offset.isEmpty() ? 0 : readLabel(a.offset, axis.unit);
            for (std::size_t i = 0; i < a.labels.size(); ++i) {
                const double read = readLabel(a.labels[i], axis.unit) + offset;
                // Within half a step, a label is nearer to its own tick than to the next one, so
                // rounding in the text cannot name the wrong tick.
                EXPECT_NEAR(read, a.ticks.values[i], a.ticks.step / 2)
                    << a.labels[i].toStdString() << " " << a.offset.toStdString();
                if (i > 0) {
                    EXPECT_NE(a.labels[i], a.labels[i - 1]);
                    // The offset is left out here: it is the same for both labels and cannot
                    // change their order.
                    EXPECT_GT(readLabel(a.labels[i], axis.unit),
                              readLabel(a.labels[i - 1], axis.unit));
                }
            }
        }
        // Each label fits beside the plot; the time labels do not meet.
        const QRect& plot = layout.plot;
        // The offset counts as a label, since it has to fit in the same margin.
        auto widest = [&](const AxisLabels& a) {
            int w = metrics.horizontalAdvance(a.offset);
            for (const QString& label : a.labels)
                w = std::max(w, metrics.horizontalAdvance(label));
            return w;
        };
        // Seven pixels beside the plot are kept apart from the text.
        EXPECT_LE(widest(layout.left) + 7, plot.left() - bounds.left());
        if (layout.hasRight) {
            // QRect::right() is the last column inside, left + width - 1, so both sides add 1 to
            // compare the edges themselves.
            EXPECT_LE(plot.right() + 1 + widest(layout.right) + 7, bounds.right() + 1);
        }
        const Mapping map(plot, c.view);
        // Time ticks are in seconds, while Mapping takes sample positions, so they are divided by
        // the period. Without a period they are positions already, hence 1.
        const double scale = c.secondsPerSample > 0 ? c.secondsPerSample : 1;
        for (std::size_t i = 1; i < layout.x.labels.size(); ++i) {
            const double apart = map.x(layout.x.ticks.values[i] / scale) -
                                 map.x(layout.x.ticks.values[i - 1] / scale);
            // Labels centred on their ticks touch when the ticks are half of both widths apart: 40
            // and 60 pixels wide, they need at least 50.
            EXPECT_GE(apart, (metrics.horizontalAdvance(layout.x.labels[i]) +
                              metrics.horizontalAdvance(layout.x.labels[i - 1])) /
                                 2.0)
                << layout.x.labels[i].toStdString();
        }
    }
}

// Only the exact trace colour counts, with alpha masked off. A pixel blended with the background
// is not a trace pixel.
bool isTrace(QRgb pixel) {
    return (pixel & 0xffffff) == TRACE_RGB;
}

TEST(WaveformImage, ASingleSampleSpikeReachesItsRowInItsColumn) {
    std::vector<std::int16_t> samples(60000, 0);
    samples[31234] = 1000;
    // The picture goes through PNG and back, so the pixels checked are those of the encoded file.
    const QImage image = QImage::fromData(renderPng(traceOf(samples), {1200, 400}), "png");
    ASSERT_EQ(image.size(), QSize(1200, 400));
    // The plot is 1120 x 336 pixels from (64, 24); counts -50..1050 fill its height.
    const int column = 64 + 31234 * 1120 / 60000;                                          // 647
    // The plot's 336 rows are 335 steps apart, with the highest count in the top row. The spike
    // lies 50 of 1100 counts below it: 50 / 1100 * 335 = 15.2, so row 24 + 15. The line at 0 lies
    // 1050 below it: 319.8, so row 24 + 320.
    const int spikeRow = 24 + static_cast<int>(std::lround((1050 - 1000) / 1100.0 * 335)); // 39
    const int baseRow = 24 + static_cast<int>(std::lround(1050 / 1100.0 * 335));           // 344
    EXPECT_TRUE(isTrace(image.pixel(column, spikeRow)));
    EXPECT_TRUE(isTrace(image.pixel(column, baseRow)));
    // Two rows up rather than one, which leaves a row for the thickness of the line.
    EXPECT_FALSE(isTrace(image.pixel(column, spikeRow - 2))) << "no higher than the sample";
    for (int x = 64; x < 64 + 1120; ++x) {
        // The columns next to the spike are left out, since the line to it may touch them. All
        // others must be free of the trace in that row.
        if (std::abs(x - column) > 1) {
            ASSERT_FALSE(isTrace(image.pixel(x, spikeRow))) << "the spike is in column " << x;
        }
        ASSERT_TRUE(isTrace(image.pixel(x, baseRow))) << "the line at 0 has a gap at " << x;
    }
}

TEST(WaveformImage, ZoomedInDrawsALineThroughTheSamples) {
    // Eight samples over 720 columns lie about 103 pixels apart, so most columns hold no sample
    // and only lines joining the samples can fill them.
    const Trace trace = traceOf({0, 100, 0, 100, 0, 100, 0, 100}, 0.001);
    QImage image(800, 300, QImage::Format_RGB32);
    {
        // The braces end the painter before the pixels are read.
        QPainter painter(&image);
        paint(painter, image.rect(), trace, fullView(trace));
    }
    // Sample i is drawn in column 64 + 719 * i / 7: the plot is 720 wide, the
    // first sample in its first column, the last in its last.
    const Mapping map(plotArea(image.rect(), trace, fullView(trace)), fullView(trace));
    for (int i = 0; i < 8; ++i) {
        const QPoint at(
            static_cast<int>(std::lround(map.x(i))),
            static_cast<int>(std::lround(map.y(trace.samples[static_cast<std::size_t>(i)]))));
        // The first and last samples take the first and last of 720 columns, hence 719 / 7 a
        // sample: sample 3 is at 64 + 308 = 372.
        EXPECT_EQ(at.x(), 64 + static_cast<int>(std::lround(719 * i / 7.0)));
        EXPECT_TRUE(isTrace(image.pixel(at))) << "sample " << i;
    }
}

TEST(WaveformImage, ARampAtExtremeCountRangesDrawsOnlyWhereItPasses) {
    // A ramp from -30000 to 29999 crosses each level once: at any count range,
    // the trace shows in the columns where the ramp is in range, or jumps across
    // it from one column to the next, and nowhere else.
    std::vector<std::int16_t> samples(60000);
    for (int i = 0; i < 60000; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i - 30000);
    const Trace trace = traceOf(samples);
    // The ramp takes whole counts only, so 751.929..751.932 holds no sample and shows only where
    // the line passes from 751 to 752. The range -0.5..0.5 holds the single sample 0, -1e9..1e9
    // holds the whole ramp and every column, and 1e-300..2e-300 lies between samples 0 and 1.
    for (const auto& [low, high] : std::vector<std::pair<double, double>>{
             {751.929, 751.932}, {751.93, 751.93001}, {-0.5, 0.5}, {-1e9, 1e9}, {1e-300, 2e-300}}) {
        const ViewRange view{0, 60000, low, high};
        QImage image(1200, 400, QImage::Format_RGB32);
        {
            QPainter painter(&image);
            paint(painter, image.rect(), trace, view);
        }
        const QRect plot = plotArea(image.rect(), trace, view);
        // One envelope column for each pixel column, so columns[c] describes the pixels at
        // plot.left() + c.
        const std::vector<MinMax> columns = envelope(trace, view, plot.width());
        for (int c = 0; c < plot.width(); ++c) {
            const MinMax m = columns[static_cast<std::size_t>(c)];
            // The column's own samples reach the range or lie on both sides of it, in which case
            // its vertical stroke crosses it.
            bool expected = m.min <= high && m.max >= low;
            if (c > 0) {
                const MinMax before = columns[static_cast<std::size_t>(c - 1)];
                // The line from the column before crosses the whole range although neither column
                // touches it. Only the upward jump needs testing, because the ramp never falls.
                expected = expected || (before.max < low && m.min > high);
            }
            bool drawn = false;
            for (int y = plot.top(); y <= plot.bottom() && !drawn; ++y)
                drawn = isTrace(image.pixel(plot.left() + c, y));
            ASSERT_EQ(drawn, expected) << "column " << c << " at " << low << ".." << high;
        }
    }
}

using WaveformWindowTest = test::WindowTest;

TEST_F(WaveformWindowTest, TheButtonFollowsReadsThatTookSamples) {
    EXPECT_FALSE(form.btWaveform->isEnabled());
    EXPECT_EQ(form.btWaveform->geometry(), QRect(320, 8, 75, 25));
    EXPECT_EQ(form.btWaveform->text(), "Waveform");
    // Walks on from the last label past widgets that Tab does not stop at, so the next stop found
    // must be the button.
    QWidget* next = form.lbADCmult->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, form.btWaveform) << "last in the tab order";
    // The answer is queued before the click, because the click opens the file dialog that takes
    // it.
    dialogs.fileAnswers.push_back(dir.write("a.owf", test::owfRecording(300, 300).bytes()));
    QTest::mouseClick(form.btFileSelect, Qt::LeftButton);
    EXPECT_FALSE(form.btWaveform->isEnabled()) << "selecting reads nothing";
    QTest::mouseClick(form.btRead, Qt::LeftButton);
    EXPECT_TRUE(form.btWaveform->isEnabled());

    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    WaveformWindow* view = form.waveformWindow();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowTitle(), "Waveform - a.owf");
    EXPECT_EQ(view->canvas->trace()->samples.size(), 300u);

    // A read that fails keeps the last samples; a WAV read replaces them, and the open view
    // follows.
    readFile(dir.write("bad.owf", "not a recording"));
    EXPECT_TRUE(form.btWaveform->isEnabled());
    EXPECT_EQ(view->windowTitle(), "Waveform - a.owf");
    // Holds 60000 samples, the number read back from the WAV file below.
    std::vector<std::int16_t> wav(60000, 5);
    readFile(dir.write("b.wav", conversion::buildWav(8000, wav.data(), 1).bytes));
    EXPECT_TRUE(form.btWaveform->isEnabled());
    EXPECT_EQ(view->windowTitle(), "Waveform - b.wav");
    EXPECT_EQ(view->canvas->trace()->samples.size(), 60000u);
    // The period comes from the WAV header's 8000 samples a second, not from the recording shown
    // before.
    EXPECT_DOUBLE_EQ(view->canvas->trace()->secondsPerSample, 1.0 / 8000);
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    EXPECT_EQ(form.waveformWindow(), view) << "one view, raised again";
}

TEST_F(WaveformWindowTest, AStoppedReadShowsExactlyTheSamplesTaken) {
    const QString path = dir.write("long.owf", test::owfRecording(60000, 60000).bytes());
    // The click on the text area comes while the read is running and stops it. How many samples
    // are taken by then is not fixed, so the test learns the number from the listing.
    whenSampleTaken(1000, [this] { QTest::mouseClick(form.Memo1->viewport(), Qt::LeftButton); });
    readFile(path);
    const auto lines = memoLines();
    const auto count = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("Data points read: ", 0) == 0;
    });
    // Needed before the iterator is dereferenced: a listing without the line would leave it at the
    // end.
    ASSERT_NE(count, lines.end());
    // "Data points read: " is 18 characters long, and the number follows it.
    const std::size_t taken = std::stoul(count->substr(18));
    // Fewer than the whole recording shows that the read was in fact stopped.
    ASSERT_LT(taken, 60000u);
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    const Trace* trace = form.waveformWindow()->canvas->trace();
    ASSERT_EQ(trace->samples.size(), taken);
    EXPECT_TRUE(trace->stopped);
    // The recording is a ramp from 1, so sample i holds i + 1. The cast makes the expected value
    // wrap as 16-bit counts do, should the read get past 32767.
    for (std::size_t i = 0; i < taken; ++i)
        ASSERT_EQ(trace->samples[i], static_cast<std::int16_t>(i + 1));
}

TEST_F(WaveformWindowTest, ZoomsPansAndReadsOutTheSampleUnderThePointer) {
    readFile(dir.write("a.owf", test::owfRecording(60000, 60000).bytes()));
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    WaveformWindow* view = form.waveformWindow();
    WaveformCanvas* canvas = view->canvas;
    canvas->setFocus();
    // The span is measured between the first and last positions shown, so 60000 samples span
    // 59999.
    auto span = [canvas] { return canvas->view().last - canvas->view().first; };
    EXPECT_DOUBLE_EQ(span(), 59999) << "from the first sample to the last";
    QTest::keyClick(canvas, Qt::Key_Plus);
    // One zoom halves the span around its middle: 59999 / 2 = 29999.5, which starts a quarter of
    // the way in, at 14999.75.
    EXPECT_DOUBLE_EQ(span(), 29999.5);
    EXPECT_DOUBLE_EQ(canvas->view().first, 14999.75) << "around the middle";
    QTest::keyClick(canvas, Qt::Key_Right);
    // The key pans by a tenth of the span, 2999.95. The view then starts at 17999.7, which the
    // bar, holding whole numbers, shows as 18000.
    EXPECT_DOUBLE_EQ(canvas->view().first, 14999.75 + 2999.95);
    EXPECT_EQ(view->scrollBar->value(), 18000);
    view->scrollBar->setValue(29000);
    EXPECT_DOUBLE_EQ(canvas->view().first, 29000);
    EXPECT_DOUBLE_EQ(canvas->view().last, 58999.5);
    // The last possible start is 59999 - 29999.5 = 29999.5, which no whole bar value can name. The
    // bar's end therefore has to mean the end of the recording.
    view->scrollBar->setValue(view->scrollBar->maximum());
    EXPECT_DOUBLE_EQ(canvas->view().last, 59999) << "the bar's end shows the last sample";
    view->scrollBar->setValue(29000);
    // A full pan would end at 58999.5 + 2999.95, past the last sample, so the view stops at 59999.
    QTest::keyClick(canvas, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(canvas->view().last, 59999) << "the view stays inside the recording";
    QTest::keyClick(canvas, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(span(), 59999);

    // The wheel zooms around the pointer: the sample under it stays under it.
    const QPointF pointer(canvas->width() * 0.3, canvas->height() / 2.0);
    const long under = canvas->sampleAt(static_cast<int>(pointer.x()));
    // Three notches of 120 units in one event, each dividing the span by 1.25: 59999 / 1.953125 is
    // about 30719.5.
    QWheelEvent wheel(pointer, canvas->mapToGlobal(pointer), {}, {0, 3 * 120}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    EXPECT_NEAR(span(), 59999 / std::pow(1.25, 3), 1e-6);
    EXPECT_NEAR(canvas->sampleAt(static_cast<int>(pointer.x())), under, span() / canvas->width())
        << "within the samples of one pixel";

    // A flat dragged rectangle zooms time to what it spans; the counts stay.
    QTest::keyClick(canvas, Qt::Key_Home);
    const double low = canvas->view().low;
    const int left = canvas->width() / 4, right = canvas->width() / 2;
    // Taken before the drag, because the zoom changes which sample lies under a pixel.
    const long from = canvas->sampleAt(left), to = canvas->sampleAt(right);
    const double pixel = // the samples of one pixel column
        60000.0 / plotArea(canvas->rect(), *canvas->trace(), canvas->view()).width();
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(left, 100));
    // The move is sent by hand with the left button reported as held, which makes it part of the
    // drag. It goes down only 2 pixels, from 100 to 102, so the rectangle counts as flat.
    QMouseEvent drag(QEvent::MouseMove, QPointF(right, 102),
                     canvas->mapToGlobal(QPointF(right, 102)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(canvas, &drag);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(right, 102));
    // The pointer names a pixel column, not a sample, so each end may be off by the samples one
    // column holds.
    EXPECT_NEAR(canvas->view().first, from, pixel);
    EXPECT_NEAR(canvas->view().last, to, pixel);
    EXPECT_DOUBLE_EQ(canvas->view().low, low);
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, QPoint(left, 100));
    EXPECT_DOUBLE_EQ(span(), 59999) << "a double-click shows it whole";

    // The readout names the sample under the pointer: a ramp from 1, 2048 samples a second.
    const long index = canvas->sampleAt(canvas->width() / 2);
    // A sample must lie under the middle of the canvas before the readout can be compared with its
    // index.
    ASSERT_GE(index, 0);
    const QPointF at(canvas->width() / 2, canvas->height() / 2);
    QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    EXPECT_TRUE(view->readout->text().startsWith(QString("Sample %1    Time ").arg(index)))
        << view->readout->text().toStdString();
    // Sample i of the ramp holds i + 1. Halfway through the recording that is still below 32767,
    // so the count has not wrapped.
    EXPECT_TRUE(view->readout->text().contains(QString("Counts %1    Value ").arg(index + 1)));
}

TEST(Plot, WritesPngAndSvgAndReplacesOnlyWithForce) {
    test::Scratch dir;
    const QString in = dir.write("r.owf", test::owfRecording(60000, 60000).bytes());
    // Without -o the picture goes beside the recording, named after it with .png, and its path is
    // printed.
    test::Outcome run = test::cli({"plot", in});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, dir.path("r.png") + "\n");
    EXPECT_EQ(QImage(dir.path("r.png")).size(), QSize(1200, 400));

    run = test::cli({"plot", "--size", "640x200", "-o", dir.path("r.svg"), in});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QXmlStreamReader svg(test::readBytes(dir.path("r.svg")));
    int traceElements = 0;
    // Reads to the end even after the trace is found, so that an error anywhere in the document
    // shows in hasError().
    while (!svg.atEnd()) {
        if (svg.readNext() == QXmlStreamReader::StartElement &&
            svg.attributes().value("stroke") == QLatin1String("#0072b2"))
            ++traceElements;
    }
    EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
    EXPECT_GT(traceElements, 0) << "the trace is in the SVG";

    // Kept to show that neither the refusal nor the failed write below changes a byte of the
    // picture.
    const QByteArray png = test::readBytes(dir.path("r.png"));
    // Again without -o, so the target is the existing r.png; without -f it is refused with exit
    // code 1.
    run = test::cli({"plot", "--size", "300x100", in});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, dir.path("r.png") + " exists\n");
    EXPECT_EQ(test::readBytes(dir.path("r.png")), png);

    // A write that fails (files limited to 512 bytes) keeps the old image.
    run = test::shell("trap '' XFSZ; ulimit -f 1; \"$CLI\" plot -f --size 300x100 '" + in + "'");
    // The shell ignores XFSZ, so passing the size limit makes the write fail with an error the
    // program can report, where the signal would have ended it.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, dir.path("r.png") + " cannot be written: File too large\n");
    EXPECT_EQ(test::readBytes(dir.path("r.png")), png);
    // The same command without the limit goes through, so it was the limit that made the one above
    // fail.
    EXPECT_EQ(test::cli({"plot", "-f", "--size", "300x100", in}).exitCode, 0);
    EXPECT_EQ(QImage(dir.path("r.png")).size(), QSize(300, 100));
    // A size that is not accepted ends with 2, apart from the 1 of a file that exists or cannot be
    // written.
    EXPECT_EQ(test::cli({"plot", "--size", "12x1", in}).exitCode, 2);
}

} // namespace
