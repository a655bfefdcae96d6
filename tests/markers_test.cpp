// Markers drawn over the picture of a recording: where flags and bands go and
// how their tags share the room when they crowd.
#include "support/fixtures.h"
#include "waveform/markers.h"
#include "waveform/painter.h"

#include <QFont>
#include <QImage>

namespace {

using namespace kelvane;
using namespace kelvane::waveform;
using labels::Marker;

// All samples are zero, so the trace is a level line and the rows away from it show only
// background, grid and markers.
Trace flatTrace(std::size_t count, double secondsPerSample) {
    Trace trace;
    trace.title = "t.owf";
    trace.samples = std::vector<std::int16_t>(count, 0);
    trace.secondsPerSample = secondsPerSample;
    trace.summary = Summary(trace.samples);
    return trace;
}

TEST(MarkerPicture, CrowdedTagsShareRowsWithoutOverlapping) {
    // 1000 samples of 1 ms on 1000 pixels: a sample a pixel.
    const QRect plot(0, 0, 1000, 300);
    // The view ends at 999 so that sample n falls exactly on pixel n; with 1000, the positions
    // would drift from the ones expected below.
    const Mapping map(plot, {0, 999, -1, 1});
    std::vector<Marker> markers;
    // Thirty points three pixels apart, from pixel 0 to 87, far too close for each to have a tag
    // beside it in one row.
    for (int i = 0; i < 30; ++i)
        markers.push_back({i * 0.003, i * 0.003, QStringLiteral("event %1").arg(i)});
    markers.push_back({0.9, 0.9, "far"});
    markers.push_back({0.95, 1.5, "a span past the end"});
    markers.push_back({2, 3, "out of view"});
    const QFontMetrics metrics{QFont()};
    const auto shapes = markerShapes(plot, map, markers, 0.001, metrics);

    ASSERT_EQ(shapes.size(), 32u) << "all but the one out of view";
    std::size_t tagged = 0;
    for (const MarkerShape& a : shapes) {
        // Markers out of view have no shape, so a shape's place in the list is not its marker's;
        // `index` leads back to it.
        const Marker& m = markers[a.index];
        EXPECT_NEAR(a.left, m.start / 0.001, 1e-9) << "where the sample at that time is";
        // The end is not cut to the plot: the span to 1.5 s has its right at 1500 on a plot 1000
        // wide.
        EXPECT_NEAR(a.right, m.end / 0.001, 1e-9);
        // A marker without room loses only its tag; its shape stays and is still drawn at its
        // time.
        if (!a.tag)
            continue;
        ++tagged;
        // Rounding outward to whole pixels can add a column and a row, so one of each is taken off
        // before the check.
        EXPECT_TRUE(plot.contains(a.tag->toAlignedRect().adjusted(0, 0, -1, -1)))
            << a.text.toStdString();
        for (const MarkerShape& b : shapes)
            if (&a != &b && b.tag) {
                EXPECT_FALSE(a.tag->intersects(*b.tag))
                    << a.text.toStdString() << " and " << b.text.toStdString();
            }
    }
    // Together with the next check this keeps the layout between two easy ways out: letting tags
    // overlap, and dropping nearly all of them.
    EXPECT_LT(tagged, 32u) << "30 tags cannot all fit in 90 pixels";
    EXPECT_GE(tagged, 6u) << "each row holds a few";
    for (const MarkerShape& s : shapes)
        if (markers[s.index].text == "far" || markers[s.index].text == "event 0") {
            EXPECT_TRUE(s.tag) << "a marker with room has its tag";
        }

    EXPECT_TRUE(markerShapes(plot, map, markers, 0, metrics).empty()) << "no period, no times";
}

TEST(MarkerPicture, FlagsAndBandsAreDrawnAtTheirTimes) {
    const Trace trace = flatTrace(1000, 0.001);
    const std::vector<Marker> markers = {{0.2, 0.2, "point"}, {0.5, 0.7, "band"}};
    // PNG loses nothing, so pixels of the two pictures can be compared for equality. The second,
    // without markers, is the reference.
    const QImage image = QImage::fromData(renderPng(trace, {1200, 400}, nullptr, markers), "png");
    const QImage plain = QImage::fromData(renderPng(trace, {1200, 400}), "png");
    ASSERT_FALSE(image.isNull());
    // Size, trace and view have to match what renderPng draws with, or the columns worked out from
    // this mapping would miss the markers.
    const QRect plot = plotArea(QRect(0, 0, 1200, 400), trace, fullView(trace));
    const Mapping map(plot, fullView(trace));
    // Ten rows above the lower edge, clear of the level trace, so that only a marker can change
    // the colour here.
    const int y = plot.bottom() - 10;
    auto at = [&](const QImage& picture, double seconds) {
        return picture.pixel(static_cast<int>(std::lround(map.x(markerPosition(seconds, 0.001)))),
                             y);
    };
    EXPECT_EQ(QColor(at(image, 0.2)).rgb() & 0xffffff, MARKER_RGB) << "the point's line";
    EXPECT_NE(at(image, 0.6), at(plain, 0.6)) << "inside the band: shaded";
    EXPECT_EQ(at(image, 0.4), at(plain, 0.4)) << "between them: untouched";
    EXPECT_EQ(at(image, 0.8), at(plain, 0.8));
}

TEST(MarkerPicture, CrowdedSpansShadeEachColumnOnceAndLeaveTheTraceVisible) {
    const Trace trace = flatTrace(60000, 0.001);
    // 10,000 spans over the middle, their ends spread to either side, and one
    // span on its own near the end.
    std::vector<Marker> markers;
    // The starts run from 18 s to just under 24 s and the ends from 36 s to just under 42 s, so
    // from 24 s to 36 s all 10,000 spans lie over each other.
    for (int k = 0; k < 10000; ++k)
        markers.push_back({18 + k * 0.0006, 36 + k * 0.0006, "spike"});
    markers.push_back({51, 54, "alone"});
    const QImage image = QImage::fromData(renderPng(trace, {1200, 400}, nullptr, markers), "png");
    const QImage plain = QImage::fromData(renderPng(trace, {1200, 400}), "png");
    ASSERT_FALSE(image.isNull() || plain.isNull());
    const QRect plot = plotArea(QRect(0, 0, 1200, 400), trace, fullView(trace));
    const Mapping map(plot, fullView(trace));
    auto column = [&](double seconds) {
        return static_cast<int>(std::lround(map.x(markerPosition(seconds, 0.001))));
    };
    const int crowded = column(27.3), alone = column(52.7); // off the grid
    const int below = plot.bottom() - 10;
    // The two columns must look the same without markers; otherwise comparing their shading below
    // would say nothing.
    ASSERT_EQ(plain.pixel(crowded, below), plain.pixel(alone, below));
    // The trace's row in the plain picture: where the column differs from below.
    int traceRow = -1;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        if (plain.pixel(crowded, y) != plain.pixel(crowded, below))
            traceRow = y;
    ASSERT_GE(traceRow, 0);
    // Spans blended one after another would add up to a solid colour here and hide the trace.
    // Equal pixels show that a column is shaded once, however many spans cover it.
    EXPECT_EQ(image.pixel(crowded, below), image.pixel(alone, below))
        << "shaded as much under 10,000 spans as under one";
    EXPECT_NE(image.pixel(crowded, below), plain.pixel(crowded, below)) << "but shaded";
    EXPECT_NE(image.pixel(crowded, traceRow), image.pixel(crowded, below))
        << "the trace shows through the bands";
}

} // namespace
