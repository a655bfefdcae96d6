/*
 * Draws series of values against the time they belong to, and finds the point nearest a pixel.
 * Both go through axesOf, which works out the layout afresh from chart and size, so a hit test
 * agrees with the picture only when given the same two. Its steps depend on each other: the data's
 * ranges, then the plot's height, then the value labels, whose width sets the left edge, and last
 * the time axis. Points with a time or value that is not finite are left out of ranges, drawing
 * and hits alike.
 */
#include "waveform/trend.h"

#include "waveform/axes.h"
#include "waveform/overlay.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kelvane::waveform {

namespace {

constexpr int TOP = 26;   // the legend's line
constexpr int RIGHT = 18; // room for the last time label's overhang
constexpr double MARKER = 3.5;

bool finite(const TrendPoint& point) {
    return std::isfinite(point.time) && std::isfinite(point.value);
}

// [low, high] widened around a single value: a lone value sits in the middle,
// with `byAtLeast` and `share` of the value's size on either side.
void widen(double& low, double& high, double byAtLeast, double share) {
    if (high > low)
        return;
    // A lone 200 with a share of 0.05 gets 10 on either side, 190 to 210; at 0 the share comes to
    // nothing and `byAtLeast` counts.
    const double half = std::max(std::abs(low) * share, byAtLeast);
    low -= half;
    high += half;
    // Adding a day to a time of 1e300 changes nothing, so the bounds move to the neighbouring
    // doubles; xOf and yOf divide by the difference.
    if (!(high > low)) { // beyond what a double tells apart
        low = std::nextafter(low, -std::numeric_limits<double>::infinity());
        high = std::nextafter(high, std::numeric_limits<double>::infinity());
    }
}

// Ticks of time at steps a calendar reads (seconds, minutes, hours, days),
// labelled as dates and times in UTC.
AxisLabels timeAxis(double low, double high, int maxTicks) {
    static constexpr std::array<double, 20> STEPS = {
        1,   2,    5,    10,   15,    30,    60,    120,   300,    600,
        900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800};
    AxisLabels axis;
    const double span = high - low;
    maxTicks = std::clamp(maxTicks, 2, MAX_TICKS);
    double step = 0;
    // The steps ascend, so the first that fits is the finest. Ten hours with `maxTicks` 10: 1800
    // would give 20 ticks, 3600 gives 10 and is taken.
    for (const double s : STEPS)
        if (span / s <= maxTicks) {
            step = s;
            break;
        }
    if (step == 0) {
        // Weeks and beyond: round numbers of days.
        const Ticks days = ticksFor(low / 86400, high / 86400, maxTicks);
        if (days.values.empty())
            return axis;
        // ticksFor counted in days here, so its step goes back to seconds: 400 days with
        // `maxTicks` 10 give a step of 50 days.
        step = std::max(1.0, days.step) * 86400;
    }
    // Bounds the loop below, which would have no end for an infinite range.
    if (span / step > MAX_TICKS || !std::isfinite(span))
        return axis;
    axis.ticks.step = step;
    axis.ticks.first = std::ceil(low / step);
    // Multiplying a whole index keeps errors from adding up. Ticks are multiples counted from
    // 1970-01-01 UTC, so daily ones fall on midnight, which lets their labels drop the time, and
    // weekly ones on Thursdays.
    for (double i = axis.ticks.first; i * step <= high; ++i)
        axis.ticks.values.push_back(i * step);
    const QString format = step < 60      ? QStringLiteral("MM-dd HH:mm:ss")
                           : step < 86400 ? QStringLiteral("MM-dd HH:mm")
                                          : QStringLiteral("yyyy-MM-dd");
    for (const double t : axis.ticks.values)
        axis.labels.push_back(QDateTime::fromMSecsSinceEpoch(
                                  static_cast<qint64>(std::llround(t * 1000)), QTimeZone::utc())
                                  .toString(format));
    return axis;
}

// The marker of series `index`: past the palette's end, another shape, so
// that series of one colour still differ.
void drawMarker(QPainter& p, QPointF at, std::size_t index) {
    const double r = MARKER;
    // Counts the full rounds through the palette: circles in the first, then squares, triangles
    // and diamonds. After four rounds colour and shape both repeat.
    switch ((index / std::size(PALETTE)) % 4) {
    case 0:
        p.drawEllipse(at, r, r);
        break;
    case 1:
        p.drawRect(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r));
        break;
    case 2:
        p.drawPolygon(
            QPolygonF({at + QPointF(0, -r - 1), at + QPointF(r + 1, r), at + QPointF(-r - 1, r)}));
        break;
    default:
        p.drawPolygon(QPolygonF({at + QPointF(0, -r - 1), at + QPointF(r + 1, 0),
                                 at + QPointF(0, r + 1), at + QPointF(-r - 1, 0)}));
        break;
    }
}

} // namespace

double TrendLayout::xOf(double time) const {
    // The lowest time lands TREND_MARGIN inside the plot's left edge and the highest as far inside
    // its right, which leaves room for markers at the ends. timeHigh must lie above timeLow, as
    // axesOf sees to.
    const double width = plot.width() - 1 - 2 * TREND_MARGIN;
    return plot.left() + TREND_MARGIN + (time - timeLow) / (timeHigh - timeLow) * width;
}

double TrendLayout::yOf(double value) const {
    const double height = plot.height() - 1 - 2 * TREND_MARGIN;
    // Measured up from the bottom, since pixel rows grow downwards.
    return plot.bottom() - TREND_MARGIN - (value - valueLow) / (valueHigh - valueLow) * height;
}

QColor trendColour(std::size_t index) {
    return QColor(PALETTE[index % std::size(PALETTE)]);
}

namespace {

struct Axes {
    TrendLayout layout;
    AxisLabels x, y;
};

Axes axesOf(const TrendChart& chart, QSize size) {
    Axes axes;
    TrendLayout& layout = axes.layout;
    layout.bounds = QRect(QPoint(0, 0), size);
    double tLow = std::numeric_limits<double>::infinity(), tHigh = -tLow;
    double vLow = tLow, vHigh = -tLow;
    for (const TrendSeries& series : chart.series)
        for (const TrendPoint& point : series.points) {
            if (!finite(point))
                continue;
            tLow = std::min(tLow, point.time);
            tHigh = std::max(tHigh, point.time);
            vLow = std::min(vLow, point.value);
            vHigh = std::max(vHigh, point.value);
        }
    // The bounds start inverted, so they are still so when no finite point was met; the chart then
    // gets axes over one day and 0 to 1.
    layout.empty = !(tLow <= tHigh);
    if (layout.empty) {
        tLow = 0;
        tHigh = 86400;
        vLow = 0;
        vHigh = 1;
    }
    // A lone time gets a day on either side, whatever its distance from 1970,
    // so that the axis reads its date.
    widen(tLow, tHigh, 86400, 0);
    widen(vLow, vHigh, 1e-300, 0.05);
    if (vLow == vHigh || !(vHigh - vLow < std::numeric_limits<double>::infinity())) {
        vLow = -1; // values beyond a double's range between them: never, as a guard
        vHigh = 1;
    }
    layout.timeLow = tLow;
    layout.timeHigh = tHigh;
    layout.valueLow = vLow;
    layout.valueHigh = vHigh;

    const QFontMetrics metrics(pictureFont());
    const int bottom = TICK + 2 * metrics.height() + 8;
    // However small the picture, at least one pixel remains between the margins, so that yOf never
    // works with a height of 0 or less.
    const int height = std::max(2 * TREND_MARGIN + 2, size.height() - TOP - bottom);
    // The values the plot's edges stand for, the margins included.
    auto spanOf = [](double low, double high, int pixels) {
        const double inner = std::max(1, pixels - 1 - 2 * TREND_MARGIN);
        // What the margin's pixels are worth in values: a range of 100 over 200 inner pixels makes
        // each worth 0.5, so 0.5 x TREND_MARGIN is added at either end. `inner` has to match the
        // width and height in xOf and yOf, or ticks would drift from the points.
        const double extra = (high - low) * TREND_MARGIN / inner;
        return std::pair(low - extra, high + extra);
    };
    const auto [yLow, yHigh] = spanOf(vLow, vHigh, height);
    axes.y =
        axisLabels(yLow, yHigh, std::clamp(height / (metrics.height() * 2), 2, 10), chart.unit);
    const int left = std::max(48, sideRoom(metrics, axes.y));
    const int width = std::max(2 * TREND_MARGIN + 2, size.width() - left - RIGHT);
    layout.plot = QRect(left, TOP, width, height);
    const auto [xLow, xHigh] = spanOf(tLow, tHigh, width);
    // About one label every 120 pixels, as dates are wide: a plot of 600 asks for at most 5.
    axes.x = timeAxis(xLow, xHigh, std::clamp(width / 120, 2, 10));
    return axes;
}

} // namespace

TrendLayout trendLayout(const TrendChart& chart, QSize size) {
    return axesOf(chart, size).layout;
}

void drawTrend(QPainter& p, const TrendChart& chart, QSize size) {
    const Axes axes = axesOf(chart, size);
    const TrendLayout& layout = axes.layout;
    const QRect& plot = layout.plot;
    p.save();
    p.setFont(pictureFont());
    p.fillRect(layout.bounds, BACKGROUND);
    p.fillRect(plot, PLOT_BACKGROUND);
    drawHorizontalAxis(
        p, layout.bounds, plot, axes.x, [&](double t) { return layout.xOf(t); },
        QStringLiteral("Modified (UTC)"));
    drawVerticalAxis(
        p, layout.bounds, plot, axes.y, [&](double v) { return layout.yOf(v); }, false,
        chart.measurement);
    p.setPen(AXIS);
    p.setBrush(Qt::NoBrush);
    // An outline reaches one pixel past its rectangle's width and height; the shorter one keeps it
    // within the plot.
    p.drawRect(plot.adjusted(0, 0, -1, -1));

    const QFontMetrics metrics = p.fontMetrics();
    if (layout.empty) {
        p.setPen(TEXT);
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("No values to show"));
    }

    // Lines a shade lighter than the markers, which they join in order of time.
    p.save();
    // Holds for the series alone: the inner restore drops it, as the legend lies above the plot.
    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing);
    for (std::size_t s = 0; s < chart.series.size(); ++s) {
        std::vector<TrendPoint> points;
        for (const TrendPoint& point : chart.series[s].points)
            if (finite(point))
                points.push_back(point);
        // Sorted in a copy, as the chart is not to change; points of equal time keep the order
        // they came in.
        std::stable_sort(points.begin(), points.end(),
                         [](const TrendPoint& a, const TrendPoint& b) { return a.time < b.time; });
        QColor line = trendColour(s);
        line.setAlphaF(0.45f);
        p.setPen(QPen(line, 1.2));
        p.setBrush(Qt::NoBrush);
        QPolygonF polyline;
        for (const TrendPoint& point : points)
            polyline << QPointF(layout.xOf(point.time), layout.yOf(point.value));
        if (polyline.size() > 1)
            p.drawPolyline(polyline);
        p.setPen(Qt::NoPen);
        p.setBrush(trendColour(s));
        // Drawn after the line, so that they lie over it. A single point has no line, just its
        // marker.
        for (const QPointF& at : polyline)
            drawMarker(p, at, s);
    }
    p.restore();

    // The legend on the title line: as many serials as fit, then how many more.
    double x = plot.left();
    p.setRenderHint(QPainter::Antialiasing);
    for (std::size_t s = 0; s < chart.series.size(); ++s) {
        const QString name =
            chart.series[s].name.isEmpty() ? QStringLiteral("(no serial)") : chart.series[s].name;
        const int w = metrics.horizontalAdvance(name);
        // Includes the series at hand, whose place this text takes: with 5 series and s = 3 it
        // reads "+2 more".
        const QString more = QStringLiteral("+%1 more").arg(chart.series.size() - s);
        // Every name but the last must also leave room for the "more" text after it, so that the
        // text still fits if the next name does not.
        if (x + 14 + w + (s + 1 < chart.series.size() ? 16 + metrics.horizontalAdvance(more) : 0) >
            layout.bounds.right()) {
            p.setPen(TEXT);
            p.drawText(QPointF(x, TOP - 9), more);
            break;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(trendColour(s));
        drawMarker(p, QPointF(x + 5, TOP - 13), s);
        p.setPen(TEXT);
        p.drawText(QPointF(x + 14, TOP - 9), name);
        x += 14 + w + 16;
    }
    p.restore();
}

std::optional<TrendHit> trendPointAt(const TrendChart& chart, QSize size, QPointF pixel,
                                     double radius) {
    const TrendLayout layout = trendLayout(chart, size);
    std::optional<TrendHit> best;
    double nearest = radius * radius;
    for (std::size_t s = 0; s < chart.series.size(); ++s)
        for (std::size_t i = 0; i < chart.series[s].points.size(); ++i) {
            const TrendPoint& point = chart.series[s].points[i];
            if (!finite(point))
                continue;
            const double dx = layout.xOf(point.time) - pixel.x();
            const double dy = layout.yOf(point.value) - pixel.y();
            // Squares are compared, so no root is needed, and a point exactly at `radius` counts.
            // On a tie the later series wins, the one drawn on top.
            if (dx * dx + dy * dy <= nearest) {
                nearest = dx * dx + dy * dy;
                // `i` counts the series' points as the chart holds them, skipped ones included,
                // not in drawTrend's order of time.
                best = TrendHit{s, i};
            }
        }
    return best;
}

} // namespace kelvane::waveform
