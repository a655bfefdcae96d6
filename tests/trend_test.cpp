// The trend painter: each point where the time and value put it, the values
// that are no numbers left out, ranges of one value drawn without a fault.
#include "waveform/trend.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvane::test {
namespace {

using waveform::TrendChart;
using waveform::TrendPoint;

// One size serves the drawing, the layout and the hit test, so the plot rectangle that trendLayout
// gives can be laid over the drawn image pixel for pixel.
constexpr QSize SIZE(800, 420);
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double DAY = 86400;
constexpr double T0 = 1.7e9; // in 2023

QImage drawn(const TrendChart& chart) {
    // RGB32 keeps no alpha of its own, and pixel() reports it as opaque, so a pixel can be
    // compared directly with QColor::rgb() of an opaque colour.
    QImage image(SIZE, QImage::Format_RGB32);
    QPainter painter(&image);
    waveform::drawTrend(painter, chart, SIZE);
    return image;
}

// Where a point belongs, worked out here from the plot's rectangle and the
// finite points' extremes: the margin inside each edge, the rest spread evenly.
QPointF expectedPixel(const QRect& plot, double tLow, double tHigh, double vLow, double vHigh,
                      const TrendPoint& point) {
    // An axis whose low and high are equal would divide by zero, so its points go to 0.5, the
    // middle. Otherwise, a time 2 days into a range of 10 gives 0.2 of the width between the
    // margins.
    const int m = waveform::TREND_MARGIN;
    const double fx = tHigh > tLow ? (point.time - tLow) / (tHigh - tLow) : 0.5;
    const double fy = vHigh > vLow ? (point.value - vLow) / (vHigh - vLow) : 0.5;
    // The last pixel of a rectangle is at left + width - 1, hence the 1 taken off: a fraction of 1
    // lands exactly one margin inside the far edge. The vertical fraction is subtracted from the
    // bottom because y grows downwards.
    return {plot.left() + m + fx * (plot.width() - 1 - 2 * m),
            plot.bottom() - m - fy * (plot.height() - 1 - 2 * m)};
}

// The centres of the blots of exactly `colour` inside `plot` (markers drawn
// in it; the lines between them are lighter), found by flooding.
std::vector<QPointF> blots(const QImage& image, const QRect& plot, QColor colour) {
    std::vector<QPointF> centres;
    // One flag for each pixel of the whole image, row by row. A pixel is flagged when it is
    // pushed, not when it is popped, so no pixel enters the stack twice or counts twice in a
    // centre.
    std::vector<bool> seen(static_cast<std::size_t>(image.width() * image.height()));
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x) {
            if (seen[static_cast<std::size_t>(y * image.width() + x)] ||
                image.pixel(x, y) != colour.rgb())
                continue;
            double sx = 0, sy = 0, n = 0;
            std::vector<QPoint> stack{{x, y}};
            seen[static_cast<std::size_t>(y * image.width() + x)] = true;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                sx += p.x();
                sy += p.y();
                ++n;
                // Only the four side neighbours join a blot; pixels that touch at a corner count
                // as separate blots. The contains() test has to come first, as it keeps the reads
                // of `seen` and of the image inside the plot.
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint q = p + d;
                    if (!plot.contains(q) ||
                        seen[static_cast<std::size_t>(q.y() * image.width() + q.x())] ||
                        image.pixel(q) != colour.rgb())
                        continue;
                    seen[static_cast<std::size_t>(q.y() * image.width() + q.x())] = true;
                    stack.push_back(q);
                }
            }
            // The mean of the pixel positions is the centre of a symmetric marker, whatever its
            // shape or radius, so the search need not know how markers are drawn.
            centres.emplace_back(sx / n, sy / n);
        }
    return centres;
}

// Equal counts rule out extra markers, and a pixel of slack on each axis absorbs the rounding of
// the painter. The ASSERT leaves only this function; the calling test goes on.
void expectBlotsAt(const std::vector<QPointF>& found, const std::vector<QPointF>& expected) {
    ASSERT_EQ(found.size(), expected.size());
    for (const QPointF& want : expected) {
        bool near = false;
        for (const QPointF& got : found)
            near = near || (std::abs(got.x() - want.x()) <= 1 && std::abs(got.y() - want.y()) <= 1);
        EXPECT_TRUE(near) << "no marker at " << want.x() << ", " << want.y();
    }
}

TEST(TrendPainter, PutsEachPointAtItsTimeAndValueAndLeavesOutTheNonNumbers) {
    TrendChart chart;
    chart.measurement = "rms_value";
    chart.unit = "V";
    // The extremes come from different series: the earliest time from UNIT-1, the latest time and
    // both value limits from UNIT-2. The ranges checked below are therefore shared by the whole
    // chart. UNIT-1 should show three markers and UNIT-2 two.
    chart.series = {{"UNIT-1", {{T0, 0.5}, {T0 + 2 * DAY, 0.75}, {T0 + 6 * DAY, 0.25}}},
                    {"UNIT-2", {{T0 + DAY, NaN}, {T0 + 3 * DAY, 1.0}, {T0 + 10 * DAY, 0.1}}}};
    const waveform::TrendLayout layout = waveform::trendLayout(chart, SIZE);
    ASSERT_FALSE(layout.empty);
    // The ranges are those of the numbers: the NaN moved nothing.
    EXPECT_EQ(layout.timeLow, T0);
    EXPECT_EQ(layout.timeHigh, T0 + 10 * DAY);
    EXPECT_EQ(layout.valueLow, 0.1);
    EXPECT_EQ(layout.valueHigh, 1.0);
    const QImage image = drawn(chart);
    for (std::size_t s = 0; s < chart.series.size(); ++s) {
        std::vector<QPointF> expected;
        for (const TrendPoint& point : chart.series[s].points)
            if (std::isfinite(point.value))
                expected.push_back(expectedPixel(layout.plot, T0, T0 + 10 * DAY, 0.1, 1.0, point));
        SCOPED_TRACE(chart.series[s].name.toStdString());
        expectBlotsAt(blots(image, layout.plot, waveform::trendColour(s)), expected);
    }
    // A click on a point names it; beside the points, nothing.
    const QPointF second =
        expectedPixel(layout.plot, T0, T0 + 10 * DAY, 0.1, 1.0, chart.series[1].points[1]);
    const auto hit = waveform::trendPointAt(chart, SIZE, second + QPointF(2, -2));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->series, 1u);
    // The index counts the NaN at position 0, so it can be used directly on `points` even when
    // some of them are not drawn.
    EXPECT_EQ(hit->point, 1u);
    EXPECT_FALSE(waveform::trendPointAt(chart, SIZE, second + QPointF(20, 20)));
}

TEST(TrendPainter, RangesOfOneValueWidenAroundIt) {
    struct Case {
        const char* what;
        std::vector<TrendPoint> points;
    };
    // A point needs both a finite time and a finite value. In "numbers among NaNs" only {T0 + 5,
    // 2} qualifies, so that case comes down to a single point.
    const std::vector<Case> cases = {
        {"one point", {{T0, 3.3}}},
        {"one point at zero", {{T0, 0}}},
        {"equal times", {{T0, 1}, {T0, 2}, {T0, 4}}},
        {"equal values", {{T0, -7}, {T0 + DAY / 2, -7}, {T0 + DAY, -7}}},
        {"the same point twice", {{T0, 1e-12}, {T0, 1e-12}}},
        {"numbers among NaNs", {{T0, NaN}, {T0 + 5, 2}, {NaN, 3}}},
        {"one point in 2096", {{4e9, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrendChart chart;
        chart.measurement = "mean_value";
        chart.series = {{"UNIT-1", c.points}};
        const waveform::TrendLayout layout = waveform::trendLayout(chart, SIZE);
        EXPECT_FALSE(layout.empty);
        // The low end must lie strictly below the high end, or scaling a point to the axis would
        // divide by zero.
        EXPECT_LT(layout.timeLow, layout.timeHigh);
        EXPECT_LT(layout.valueLow, layout.valueHigh);
        // Times widen by days at most, never by years: the axis reads the date.
        const double tSpan = layout.timeHigh - layout.timeLow;
        EXPECT_LE(tSpan, 3 * DAY);
        // These are the extremes of the points themselves, not the widened ones of the layout, so
        // a collapsed axis takes the 0.5 branch of expectedPixel. For "equal times" the values 1,
        // 2 and 4 give heights 0, 1/3 and 1, all at half the width.
        double tLow = INFINITY, tHigh = -INFINITY, vLow = INFINITY, vHigh = -INFINITY;
        for (const TrendPoint& p : c.points)
            if (std::isfinite(p.time) && std::isfinite(p.value)) {
                tLow = std::min(tLow, p.time);
                tHigh = std::max(tHigh, p.time);
                vLow = std::min(vLow, p.value);
                vHigh = std::max(vHigh, p.value);
            }
        std::vector<QPointF> expected;
        for (const TrendPoint& p : c.points)
            if (std::isfinite(p.time) && std::isfinite(p.value)) {
                const QPointF at = expectedPixel(layout.plot, tLow, tHigh, vLow, vHigh, p);
                // Points at the same place paint over each other and flood as one blot, so the
                // expected list keeps each place once.
                if (std::find(expected.begin(), expected.end(), at) == expected.end())
                    expected.push_back(at);
            }
        // A range of one value puts its points in the middle of that axis.
        const QImage image = drawn(chart);
        expectBlotsAt(blots(image, layout.plot, waveform::trendColour(0)), expected);
    }
}

TEST(TrendPainter, NoPointsDrawsTheAxesAlone) {
    TrendChart chart;
    chart.measurement = "rms_value";
    chart.series = {{"UNIT-1", {{T0, NaN}}}, {"UNIT-2", {}}};
    const waveform::TrendLayout layout = waveform::trendLayout(chart, SIZE);
    // A series with nothing but a NaN and one with no points at all count alike. The layout still
    // has a plot rectangle, which the checks below search.
    EXPECT_TRUE(layout.empty);
    const QImage image = drawn(chart);
    EXPECT_TRUE(blots(image, layout.plot, waveform::trendColour(0)).empty());
    // The centre is where a lone point would be drawn, so a hit here would mean that the NaN point
    // had been placed.
    EXPECT_FALSE(waveform::trendPointAt(chart, SIZE, layout.plot.center()));
}

TEST(TrendPainter, SeriesPastThePalettesEndTakeItsColoursAgainWithAnotherMarker) {
    EXPECT_EQ(waveform::trendColour(0), waveform::trendColour(8));
    EXPECT_NE(waveform::trendColour(0), waveform::trendColour(1));
    // Series 0 and 8 share a colour, not a shape: a circle and a square of one
    // radius cover different numbers of pixels.
    auto inked = [](std::size_t series) {
        // Colour and marker follow from the index of a series, so the chart is filled with empty
        // series up to the wanted one. Its single point falls in the middle of the plot for either
        // index, which leaves the marker as the difference between the counts.
        TrendChart chart;
        chart.series.resize(series + 1);
        chart.series[series].points = {{T0, 1}};
        const QImage image = drawn(chart);
        const waveform::TrendLayout layout = waveform::trendLayout(chart, SIZE);
        int count = 0;
        for (int y = layout.plot.top(); y <= layout.plot.bottom(); ++y)
            for (int x = layout.plot.left(); x <= layout.plot.right(); ++x)
                count += image.pixel(x, y) == waveform::trendColour(series).rgb();
        return count;
    };
    EXPECT_GT(inked(0), 0);
    EXPECT_NE(inked(0), inked(8));
}

} // namespace
} // namespace kelvane::test
