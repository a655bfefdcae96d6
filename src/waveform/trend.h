// A trend: one measurement of many recordings against the time each file was
// last changed, a series (a colour, a marker) per unit, on the axes every
// picture has. Paints into any QPainter device: the window, PNG, SVG.
#pragma once

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace kelvane::waveform {

struct TrendPoint {
    double time = 0;  // seconds since 1970-01-01 UTC
    double value = 0; // not finite: no point
};

struct TrendSeries {
    QString name; // the unit's serial
    std::vector<TrendPoint> points;
};

struct TrendChart {
    QString measurement; // the value's name, for the vertical axis
    QString unit;        // of the values ("V", "s"); empty for none
    std::vector<TrendSeries> series;
};

// Where the points go: the plot's rectangle and the ranges of time and value
// that span it, less a margin all round so that no marker is cut at an edge.
struct TrendLayout {
    QRect bounds;
    QRect plot;
    double timeLow = 0, timeHigh = 1;
    double valueLow = 0, valueHigh = 1;
    bool empty = true; // no point to show
    // The pixel of a time, of a value.
    double xOf(double time) const;
    double yOf(double value) const;
};

// The distance from the plot's edges to the nearest point.
inline constexpr int TREND_MARGIN = 8;

// The colour of series `index`: the palette in turn, again from its start past its end.
QColor trendColour(std::size_t index);

// The layout of `chart` in a picture of `size`. The ranges are those of the
// finite points; a range of one value (a single point, equal times or equal
// values) is widened around it, so a lone point sits in the middle.
TrendLayout trendLayout(const TrendChart& chart, QSize size);

// Draws `chart` (background, axes, points joined in order of time, legend) into
// a picture of `size`; non-finite values are left out.
void drawTrend(QPainter& painter, const TrendChart& chart, QSize size);

// The point under `pixel` (within `radius` pixels, the nearest): its series
// and its index there.
struct TrendHit {
    std::size_t series = 0;
    std::size_t point = 0;
};
std::optional<TrendHit> trendPointAt(const TrendChart& chart, QSize size, QPointF pixel,
                                     double radius = 6);

} // namespace kelvane::waveform
