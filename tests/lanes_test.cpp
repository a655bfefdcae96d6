// Traces stacked in lanes, the vertical range fitted to the view, and the
// small parts every picture shares: axis titles that name the unit their
// labels carry, and cursor tags kept inside the plot and apart.
#include "waveform/axes.h"
#include "waveform/cursors.h"
#include "waveform/lanes.h"
#include "waveform/overlay.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

using namespace kelvane::waveform;

// With unitsPerCount 0 and no units, the defaults, a trace is shown in plain counts. Samples are a
// millisecond apart unless told otherwise.
std::shared_ptr<const Trace> traceOf(std::vector<std::int16_t> samples, double unitsPerCount = 0,
                                     QString units = {}, QString title = "t.owf",
                                     double secondsPerSample = 0.001) {
    auto trace = std::make_shared<Trace>();
    trace->title = std::move(title);
    trace->samples = std::move(samples);
    trace->secondsPerSample = secondsPerSample;
    trace->unitsPerCount = unitsPerCount;
    trace->units = std::move(units);
    // Made from the trace's own samples: the parameter has been moved from by now and would give
    // the summary of nothing.
    trace->summary = Summary(trace->samples);
    return trace;
}

// A step of 0.05 radians is about 126 samples a period, so the default 2000 samples hold nearly 16
// periods and come close to both peaks. The amplitude must fit 16 bits, at most 32767.
std::vector<std::int16_t> sine(double amplitude, std::size_t count = 2000) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(i * 0.05)));
    return samples;
}

// The rows of `image` inside `area` that hold `rgb` somewhere.
std::pair<int, int> rowsWith(const QImage& image, const QRect& area, unsigned rgb) {
    // These starting values are also the answer when the colour is nowhere: top stays INT_MAX,
    // which is what callers test for. They must do so before subtracting, as INT_MIN - INT_MAX
    // overflows.
    int top = INT_MAX, bottom = INT_MIN;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == rgb) {
                // One pixel is enough for a row, so the search goes on with the next row. The mask
                // above drops the alpha byte, which the palette's colours do not carry.
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                break;
            }
    return {top, bottom};
}

TEST(LanesPicture, EachTraceFillsItsOwnLaneOnItsOwnAxis) {
    // Overlaid, the small trace would be a flat line under the large one: in
    // lanes each spans its own lane, on an axis in its own values.
    std::vector<Layer> layers = {
        {traceOf(sine(20000), 0.001, "V", "large.owf"), 0, PALETTE[0], true},
        {traceOf(sine(50), 0, {}, "small.owf"), 0, PALETTE[1], true},
        {traceOf(sine(1000), 0.001, "V", "hidden.owf"), 0, PALETTE[2], false}};
    QImage image(900, 480, QImage::Format_RGB32);
    const ViewRange view = fullView(layers);
    {
        // The inner block ends the painter before the image is read; the pixels are only sure to
        // be complete then.
        QPainter painter(&image);
        paintLanes(painter, image.rect(), layers, 1, view);
    }
    // Asked for with the same rectangle, layers and view as the painting, so that its rectangles
    // are the ones drawn in.
    const LanesLayout layout = lanesLayout(image.rect(), layers, view);
    // Has to hold before lanes 0 and 1 are indexed. A lane's `layer` is the index into `layers`,
    // which runs ahead of the lane's own index once a hidden layer comes before it.
    ASSERT_EQ(layout.lanes.size(), 2u) << "a lane for each shown trace, none for the hidden";
    EXPECT_EQ(layout.lanes[0].layer, 0u);
    EXPECT_EQ(layout.lanes[1].layer, 1u);
    EXPECT_EQ(layout.lanes[0].quantity, "V");
    EXPECT_EQ(layout.lanes[1].quantity, "counts");
    EXPECT_LT(layout.lanes[0].plot.bottom(), layout.lanes[1].plot.top());
    EXPECT_EQ(layout.lanes[0].plot.left(), layout.lanes[1].plot.left()) << "one time axis";
    EXPECT_EQ(layout.lanes[0].plot.width(), layout.lanes[1].plot.width());
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const Lane& lane = layout.lanes[k];
        const auto [top, bottom] = rowsWith(image, lane.plot, layers[lane.layer].rgb);
        EXPECT_GE(bottom - top, lane.plot.height() * 8 / 10) << "spans most of its lane";
        // None of its colour in the other lane.
        const Lane& other = layout.lanes[1 - k];
        // With two lanes, 1 - k is the other one. INT_MAX as the top row means that the colour was
        // not found.
        EXPECT_EQ(rowsWith(image, other.plot, layers[lane.layer].rgb).first, INT_MAX);
    }
    EXPECT_EQ(rowsWith(image, image.rect(), PALETTE[2]).first, INT_MAX) << "hidden";
    // The peak is 20000 counts of 0.001 V, thus 20 V, and the range has to reach it.
    EXPECT_GT(layout.lanes[0].range.high, 19.9) << "in volts";
    // The small trace peaks at 50 counts, so 60 leaves room for a margin but not for the range of
    // the large trace.
    EXPECT_LT(layout.lanes[1].range.high, 60) << "in counts";
}

// Sixteen lanes of at least two rows cannot fit into 20 pixels. The layout then keeps the lanes'
// order and least height and lets them run out of the picture, rather than giving empty or
// overlapping rectangles.
TEST(LanesPicture, LanesStayApartAndInOrderAtAnyHeight) {
    for (const int height : {1000, 480, 200, 120, 60, 20, 0}) {
        for (const std::size_t count : {1u, 2u, 3u, 16u}) {
            SCOPED_TRACE(testing::Message() << height << " px, " << count << " lanes");
            std::vector<Layer> layers;
            for (std::size_t i = 0; i < count; ++i)
                layers.push_back({traceOf(sine(100)), 0, PALETTE[i % 8], true});
            const QRect bounds(0, 0, 640, height);
            const LanesLayout layout = lanesLayout(bounds, layers, fullView(layers));
            ASSERT_EQ(layout.lanes.size(), count);
            for (std::size_t k = 0; k < count; ++k) {
                const QRect& plot = layout.lanes[k].plot;
                EXPECT_GE(plot.height(), 2);
                EXPECT_GT(plot.width(), 0);
                if (k > 0) {
                    EXPECT_LT(layout.lanes[k - 1].plot.bottom(), plot.top());
                }
                // Where there is room for each lane, all of them are inside the picture.
                if (height >= 64 + static_cast<int>(count) * 14) {
                    // The bound is 64 pixels plus 14 for each lane: three lanes need 106, so they
                    // are checked at 120 but not at 60, and sixteen need 288, so they are checked
                    // at 480 but not at 200.
                    EXPECT_TRUE(bounds.contains(plot)) << plot.top() << ".." << plot.bottom();
                }
            }
            EXPECT_EQ(layout.area.top(), layout.lanes.front().plot.top());
            EXPECT_EQ(layout.area.bottom(), layout.lanes.back().plot.bottom());
            // An image of height 0 is a null image that no painter can begin on, so it gets one
            // row, while `bounds` keeps the height 0 that is being tried.
            QImage image(640, std::max(height, 1), QImage::Format_RGB32);
            QPainter painter(&image);
            paintLanes(painter, bounds, layers, 0, fullView(layers)); // never fails
        }
    }
}

TEST(LanesPicture, TickLabelsNeverMeetHoweverLowTheLanes) {
    // Labels are centred on their ticks, a line tall, in one column left of the lanes.
    const QFontMetrics metrics(pictureFont());
    for (const int height : {480, 250, 180, 120}) {
        for (const std::size_t count : {2u, 8u, 16u}) {
            SCOPED_TRACE(testing::Message() << height << " px, " << count << " lanes");
            std::vector<Layer> layers;
            for (std::size_t i = 0; i < count; ++i) // in volts, in counts, and flat
                layers.push_back({i % 3 == 0   ? traceOf(sine(20000), 0.001, "V")
                                  : i % 3 == 1 ? traceOf(sine(50))
                                               : traceOf(std::vector<std::int16_t>(500, 7)),
                                  0, PALETTE[i % 8], true});
            // One view serves both the painting and the layout, and each lane's mapping below as
            // well.
            const ViewRange view = fullView(layers);
            QImage image(800, height, QImage::Format_RGB32);
            {
                QPainter painter(&image);
                paintLanes(painter, image.rect(), layers, 0, view);
            }
            const LanesLayout layout = lanesLayout(image.rect(), layers, view);
            std::vector<QRect> boxes; // top down
            for (const Lane& lane : layout.lanes) {
                const Mapping map = laneMapping(lane, view);
                ASSERT_EQ(lane.y.labels.size(), lane.y.ticks.values.size());
                // Ticks rise in value while rows count downward, so going from the last tick to
                // the first gives the boxes top down. The test `t-- > 0` lets an unsigned index
                // reach 0 and skips a lane without ticks.
                for (std::size_t t = lane.y.ticks.values.size(); t-- > 0;) {
                    // This rebuilds where a label is drawn. With an ascent of 10 and a line height
                    // of 13, a tick at row 100 gives 100.5, a baseline of 104.5 cut to 104, and a
                    // box from row 94 to row 106.
                    const double row = std::round(map.y(lane.y.ticks.values[t])) + 0.5;
                    const int baseline = static_cast<int>(row + metrics.ascent() / 2.0 - 1);
                    // Left edge and width are the same for all boxes, so whether two of them meet
                    // depends on their rows alone.
                    boxes.emplace_back(0, baseline - metrics.ascent(), 10, metrics.height());
                    EXPECT_GE(lane.y.ticks.values[t], lane.range.low);
                    EXPECT_LE(lane.y.ticks.values[t], lane.range.high);
                }
                if (lane.plot.height() >= 3 * metrics.height()) {
                    EXPECT_GE(lane.y.ticks.values.size(), 2u) << "a scale where there is room";
                }
            }
            EXPECT_GE(boxes.size(),
                      std::min<std::size_t>(count, layout.area.height() / (3 * metrics.height())))
                << "labels still, where they fit";
            // The boxes are equally tall and in order from the top, across lanes too, so if no
            // neighbours meet, no two boxes do.
            for (std::size_t b = 1; b < boxes.size(); ++b)
                EXPECT_FALSE(boxes[b - 1].intersects(boxes[b]))
                    << "labels at rows " << boxes[b - 1].top() << " and " << boxes[b].top();
        }
    }
}

// A flat trace has no span, and a range fitted to it without widening would be empty and could not
// be mapped to rows. The second trace is zero throughout, so widening in proportion to its value
// would not help either.
TEST(LanesPicture, AFlatTraceGetsARangeAndIsDrawnInTheMiddleOfItsLane) {
    // As many samples as the lanes have columns and more: drawn as columns.
    const std::vector<Layer> layers = {
        {traceOf(std::vector<std::int16_t>(2000, 7)), 0, PALETTE[0]},
        {traceOf(std::vector<std::int16_t>(2000, 0), 1e-9, "A"), 0, PALETTE[1]}};
    const ViewRange view = fullView(layers);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        SCOPED_TRACE(i);
        for (const Range& range :
             {wholeRange(*layers[i].trace), fittedLaneRange(layers, i, view)}) {
            // Both checks are needed, since a range from minus to plus infinity also has its high
            // above its low.
            EXPECT_TRUE(std::isfinite(range.low) && std::isfinite(range.high));
            EXPECT_GT(range.high, range.low);
        }
    }
    QImage image(640, 400, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        paintLanes(painter, image.rect(), layers, 0, view);
    }
    for (const Lane& lane : lanesLayout(image.rect(), layers, view).lanes) {
        // Below the lane's name, whose swatch has the trace's colour.
        const auto [top, bottom] =
            rowsWith(image, lane.plot.adjusted(0, 24, 0, 0), layers[lane.layer].rgb);
        // Stops before the subtraction below, which would overflow if no row had been found.
        ASSERT_NE(top, INT_MAX) << "drawn";
        EXPECT_LE(bottom - top, 1) << "a flat line";
        EXPECT_NEAR((top + bottom) / 2.0, lane.plot.center().y(), 2);
    }
}

// Each sample of the ramp equals its own index, so the expected limits can be read off as sample
// numbers.
TEST(FitVertical, TakesTheSamplesInViewOfEachTraceAtItsOffset) {
    std::vector<std::int16_t> ramp(1000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::int16_t>(i);
    // Half a second a sample; the second starts 50 s (100 samples) later: in
    // view 200..300 are the first's samples 200 to 300 and its 100 to 200.
    std::vector<Layer> layers = {{traceOf(ramp, 0, {}, "a.owf", 0.5), 0, PALETTE[0]},
                                 {traceOf(ramp, 0.5, "V", "b.owf", 0.5), 50, PALETTE[1]}};
    // Only the horizontal limits are changed. They count samples of the first trace, half a second
    // each, so 200 to 300 means 100 s to 150 s.
    ViewRange view = fullView(layers);
    view.first = 200;
    view.last = 300;
    const Range first = fittedLaneRange(layers, 0, view);
    EXPECT_NEAR(first.low, 200 - 5, 1e-9) << "5 % of the span above and below";
    EXPECT_NEAR(first.high, 300 + 5, 1e-9);
    // Samples 100 to 200 of 0.5 V each are 50 V to 100 V, and 5 % of that span of 50 is 2.5.
    const Range second = fittedLaneRange(layers, 1, view);
    EXPECT_NEAR(second.low, 50 - 2.5, 1e-9) << "its own samples, in volts";
    EXPECT_NEAR(second.high, 100 + 2.5, 1e-9);

    // Overlaid, both together in the overlay's values (counts: their units differ).
    const std::optional<Range> together = fittedRange(layers, view);
    ASSERT_TRUE(together);
    EXPECT_NEAR(together->low, 100 - 10, 1e-9);
    EXPECT_NEAR(together->high, 300 + 10, 1e-9);
    // One trace alone, in counts; none where no sample is in view.
    const std::optional<Range> alone = fittedRange(*layers[0].trace, view);
    ASSERT_TRUE(alone);
    EXPECT_NEAR(alone->low, 200 - 5, 1e-9);
    EXPECT_NEAR(alone->high, 300 + 5, 1e-9);
    // Both ramps have ended by here: the first has 1000 samples and the second, starting 100
    // later, stops before 1100.
    view.first = 5000;
    view.last = 6000;
    EXPECT_FALSE(fittedRange(*layers[0].trace, view));
    // A lane still needs an axis when nothing of its trace is in view, so it falls back to the
    // whole range where fittedRange gives none.
    EXPECT_EQ(fittedLaneRange(layers, 0, view), wholeRange(*layers[0].trace)) << "as shown all";
}

// The title names a unit only if all labels share it. From 10 Hz to 10 kHz the log axis carries
// both Hz and kHz, so its title stays plain.
TEST(AxisTitles, NameTheUnitTheirLabelsCarry) {
    struct Case {
        AxisLabels axis;
        const char* quantity;
        const char* title;
    };
    for (const Case& c : std::vector<Case>{
             {axisLabels(0, 8000, 5, "Hz"), "Frequency", "Frequency (kHz)"},
             {axisLabels(0, 400, 5, "Hz"), "Frequency", "Frequency (Hz)"},
             {axisLabels(0, 0.5, 5, "s"), "Time", "Time (ms)"},
             {axisLabels(0, 20, 5, "s"), "Time", "Time (s)"},
             {logAxisLabels(10, 10000, 10, "Hz"), "Frequency", "Frequency"}, // Hz and kHz
             {logAxisLabels(1000, 8000, 10, "Hz"), "Frequency", "Frequency (kHz)"},
             {axisLabels(0, 20, 5), "Sample", "Sample"},
         }) {
        SCOPED_TRACE(c.title);
        // Title and labels are checked against the same axis, so a title in kHz over labels in Hz
        // cannot pass. Every text ends with an empty unit, so an axis without one meets the label
        // check too.
        EXPECT_EQ(axisTitle(c.quantity, c.axis), c.title);
        for (const QString& label : c.axis.labels)
            EXPECT_TRUE(label.endsWith(c.axis.unit)) << label.toStdString();
    }
    // A unit's short name stands upright: "V" turned reads as "<".
    EXPECT_TRUE(uprightTitle("V"));
    EXPECT_TRUE(uprightTitle("mV"));
    EXPECT_FALSE(uprightTitle("ADC counts"));
    EXPECT_FALSE(uprightTitle(""));
}

TEST(CursorTags, StayInsideThePlotAndApart) {
    QFont font;
    // A size in pixels keeps the tags independent of the screen's resolution.
    font.setPixelSize(11);
    const QFontMetrics metrics(font);
    const QRect plot(100, 20, 500, 200);
    // A thousand samples on 500 pixels is about two a pixel: samples 500 and 501 are half a pixel
    // apart, so their tags would cover each other if both were centred on their lines.
    const Mapping map(plot, ViewRange{0, 1000, -1, 1});
    struct Case {
        const char* what;
        std::optional<std::size_t> a, b;
    };
    for (const Case& c : std::vector<Case>{{"at the first sample", 0, {}},
                                           {"at the last sample", 999, {}},
                                           {"close together", 500, 501},
                                           {"on one sample", 500, 500},
                                           {"close at the right edge", 998, 999},
                                           {"far apart", 100, 900}}) {
        SCOPED_TRACE(c.what);
        // A is placed first because B is handed A's tag and has to keep clear of it.
        const auto a = cursorTag(plot, map, c.a, "A", metrics);
        const auto b = cursorTag(plot, map, c.b, "B", metrics, 1, 0, a);
        // The first two cases set no second cursor, and a cursor that is not set has no tag.
        for (const auto& tag : {a, b}) {
            if (!tag)
                continue;
            EXPECT_GE(tag->left(), plot.left());
            // QRect::right() is left + width - 1, here 599, one short of the plot's true edge at
            // 600.
            EXPECT_LE(tag->right(), plot.right() + 1);
            EXPECT_GE(tag->top(), plot.top());
        }
        if (a && b) {
            EXPECT_FALSE(a->intersects(*b));
        }
        // The indices are unsigned, so 100 - 900 would wrap to a huge number without the casts.
        // Only the last case is more than 100 samples apart; there B has no reason to leave the
        // top row.
        if (a && b && std::abs(static_cast<long>(*c.a) - static_cast<long>(*c.b)) > 100) {
            EXPECT_EQ(a->top(), b->top()) << "apart, both at the top";
        }
    }
    EXPECT_FALSE(cursorTag(plot, Mapping(plot, ViewRange{0, 100, -1, 1}), 500, "A", metrics))
        << "out of view: no tag at the edge";
}

} // namespace

namespace {

// The column of the plot's middle row painted in `rgb`, or -1.
int columnOf(const QImage& image, const QRect& plot, QRgb rgb) {
    // A cursor's line crosses the full height, so one row is enough to find it. The leftmost match
    // is returned, and alpha is masked off as in rowsWith.
    const int y = plot.center().y();
    for (int x = plot.left(); x <= plot.right(); ++x)
        if ((image.pixel(x, y) & 0xffffff) == rgb)
            return x;
    return -1;
}

} // namespace

// The ends of the view are where rounding could push a line out of the plot. The cases run from
// about 68 samples a pixel (20480 on 300) to about 91 pixels a sample (7 on 640).
TEST(CursorLines, OnTheFirstAndLastSampleOfTheViewAreDrawn) {
    struct Case {
        int width;
        double samples; // the view: the whole of them
    };
    for (const Case& c : std::vector<Case>{
             {300, 20480}, {517, 20480}, {1023, 20480}, {640, 1001}, {640, 7}, {2048, 2048}}) {
        SCOPED_TRACE(testing::Message() << c.width << " px, " << c.samples << " samples");
        const QRect plot(10, 5, c.width, 120);
        QImage image(plot.right() + 20, plot.bottom() + 10, QImage::Format_RGB32);
        // A new QImage holds arbitrary pixels, and one of them could have a cursor's colour.
        image.fill(Qt::white);
        const Mapping map(plot, ViewRange{0, c.samples, -1, 1});
        // The view ends one past the last sample, so this index lies just inside it.
        const auto last = static_cast<std::size_t>(c.samples) - 1;
        {
            QPainter p(&image);
            paintCursors(p, plot, map, Cursors{last, 0});
        }
        const int a = columnOf(image, plot, CURSOR_A_RGB), b = columnOf(image, plot, CURSOR_B_RGB);
        // The line may be off the edge by one sample's width, but by at least one pixel: 7 samples
        // on 640 pixels allow 91, while 20480 on 300 come to 0 and are raised to 1.
        EXPECT_GE(a, plot.right() - std::max(1, int(c.width / c.samples))) << "the last sample";
        EXPECT_LE(b, plot.left() + std::max(1, int(c.width / c.samples))) << "the first sample";
        // Catches a line that was not found: columnOf then gives -1, which would satisfy the upper
        // limit above.
        EXPECT_GE(b, plot.left());

        QFont font;
        font.setPixelSize(11);
        const QFontMetrics metrics(font);
        const auto tag = cursorTag(plot, map, last, "A", metrics);
        ASSERT_TRUE(tag) << "the last sample's tag";
        EXPECT_LE(tag->right(), plot.right() + 1);
        EXPECT_TRUE(cursorTag(plot, map, std::size_t{0}, "B", metrics));
    }
}
