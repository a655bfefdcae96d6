/*
 * Works out where markers fall in a plot and paints them. markerShapes turns times into pixel
 * positions, drops what is out of view and hands out tag rows from left to right; paintMarkers
 * draws the result in layers: merged bands, plain lines, the current marker, then tags. A shape
 * counts as a span where its right lies beyond its left, and its index leads back to the marker,
 * since sorting changes the order.
 */
#include "waveform/markers.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvane::waveform {

namespace {

constexpr int MAX_ROWS = 4;
constexpr double PAD = 3;

} // namespace

std::vector<MarkerShape> markerShapes(const QRect& plot, const Mapping& map,
                                      const std::vector<labels::Marker>& markers,
                                      double secondsPerSample, const QFontMetrics& metrics,
                                      double scale, double shift) {
    std::vector<MarkerShape> shapes;
    // The negated comparison also rejects a NaN period, and the second test an infinite one.
    if (!(secondsPerSample > 0) || !std::isfinite(secondsPerSample))
        return shapes;
    // Time to sample position to pixels: 0.5 s at 0.001 s a sample is position 500, which scale 2
    // and shift 10 turn into 1010 before mapping.
    auto x = [&](double seconds) {
        return map.x(markerPosition(seconds, secondsPerSample) * scale + shift);
    };
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const labels::Marker& m = markers[i];
        const double left = x(m.start), right = x(m.end);
        // Only markers wholly to one side are dropped; a span that starts before the plot and
        // reaches into it stays, with its left still outside.
        if (right < plot.left() - 0.5 || left > plot.right() + 0.5)
            continue;
        shapes.push_back({i, left, right, std::nullopt, {}});
    }
    // Tags from the left: each in the first row whose last tag ends before it.
    std::sort(shapes.begin(), shapes.end(), [](const MarkerShape& a, const MarkerShape& b) {
        // The index breaks ties, so markers with the same start get their rows in list order;
        // std::sort alone does not promise that.
        return a.left < b.left || (a.left == b.left && a.index < b.index);
    });
    const double rowHeight = metrics.height() + 2;
    // Tags may take about the top third of the plot, but get at least one row: a height of 120 and
    // rows of 16 give 40 / 16, so 2 rows.
    const int rows = std::clamp(static_cast<int>((plot.height() / 3) / rowHeight), 1, MAX_ROWS);
    // Far left of any plot, so each row starts out free.
    std::vector<double> rowEnds(static_cast<std::size_t>(rows), -1e300);
    const int widest = std::max(plot.width() / 3, 24);
    for (MarkerShape& shape : shapes) {
        const QString text = markers[shape.index].text.simplified();
        if (text.isEmpty())
            continue;
        // A span's tag starts at its band (or the plot's edge); a point's beside its line.
        const double from = std::max(shape.left, static_cast<double>(plot.left())) +
                            (shape.left == shape.right ? 1 : 0);
        shape.text = metrics.elidedText(text, Qt::ElideRight, widest);
        const double width = metrics.horizontalAdvance(shape.text) + 2 * PAD;
        // Near the right edge the tag ends at the edge instead.
        const double at =
            std::max(std::min(from, plot.right() + 1 - width), static_cast<double>(plot.left()));
        for (int row = 0; row < rows; ++row) {
            double& end = rowEnds[static_cast<std::size_t>(row)];
            // The first free row wins. A tag at 100 with width 40 sets the row's end to 142, so
            // the next one fits there only from beyond 142.
            if (at > end) {
                shape.tag = QRectF(at, plot.top() + row * rowHeight, width, rowHeight - 1);
                end = at + width + 2;
                break;
            }
        }
        // Keeps text and tag together: a shape without a tag carries no text.
        if (!shape.tag)
            shape.text.clear();
    }
    return shapes;
}

void paintMarkers(QPainter& p, const QRect& plot, const Mapping& map,
                  const std::vector<labels::Marker>& markers, double secondsPerSample,
                  std::optional<std::size_t> current, double scale, double shift) {
    p.save();
    p.setClipRect(plot);
    const QColor colour{QRgb(MARKER_RGB)};
    const auto shapes =
        markerShapes(plot, map, markers, secondsPerSample, p.fontMetrics(), scale, shift);
    // Bands first, as their union: a column under many spans is shaded as one
    // under a single span, so the trace stays visible however they crowd.
    // A band covers the pixel columns from its start's to its end's.
    auto band = [&](const MarkerShape& s) {
        // From 10.2 to 12.7 the band runs from 10 to 14, covering columns 10 to 13. The limits lie
        // just outside the plot, where the clip hides them.
        return std::pair(std::max(std::round(s.left), plot.left() - 1.0),
                         std::min(std::round(s.right) + 1, plot.right() + 2.0));
    };
    std::vector<std::pair<double, double>> bands;
    for (const MarkerShape& s : shapes)
        if (s.right > s.left)
            bands.push_back(band(s));
    // Merging in one pass needs the bands ordered by their left edge. 10 to 20, 15 to 30 and 30 to
    // 35 become one fill from 10 to 35; filled separately, the translucent shade would add up
    // where they overlap.
    std::sort(bands.begin(), bands.end());
    QColor shade = colour;
    shade.setAlpha(40);
    for (std::size_t i = 0; i < bands.size();) {
        auto [left, right] = bands[i];
        for (++i; i < bands.size() && bands[i].first <= right; ++i)
            right = std::max(right, bands[i].second);
        p.fillRect(QRectF(QPointF(left, plot.top()), QPointF(right, plot.bottom() + 1)), shade);
    }
    // Then the lines, each pixel column's once, the current marker's last and
    // stronger; the tags over all of them.
    std::vector<std::array<bool, 2>> drawn(static_cast<std::size_t>(std::max(plot.width(), 0)) + 2);
    // Solid and dotted lines are remembered separately for each column, with one spare column on
    // either side of the plot. Strong lines skip this check, so the current marker is drawn even
    // where another line already stands.
    auto line = [&](double at, bool dotted, bool strong) {
        const double x = std::round(at) + 0.5;
        const double column = x - plot.left() + 1;
        if (!strong && column >= 0 && column < static_cast<double>(drawn.size())) {
            bool& done = drawn[static_cast<std::size_t>(column)][dotted ? 1 : 0];
            if (done)
                return;
            done = true;
        }
        p.setPen(QPen(colour, strong ? 2 : 1, dotted ? Qt::DotLine : Qt::SolidLine));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    };
    // Stays null without a current marker or with it out of view. The pointer holds because shapes
    // does not change after this.
    const MarkerShape* currentShape = nullptr;
    for (const MarkerShape& s : shapes) {
        if (s.index == current) {
            currentShape = &s;
            continue;
        }
        // A span gets dotted lines at both ends, a point a single solid one.
        line(s.left, s.right > s.left, false);
        if (s.right > s.left)
            line(s.right, true, false);
    }
    if (currentShape) {
        const MarkerShape& s = *currentShape;
        if (s.right > s.left) {
            QColor stronger = colour;
            stronger.setAlpha(30);
            const auto [left, right] = band(s);
            // Laid over the merged shade, which already includes this span, so the current band
            // comes out darker than the rest.
            p.fillRect(QRectF(QPointF(left, plot.top()), QPointF(right, plot.bottom() + 1)),
                       stronger);
            line(s.right, true, true);
        }
        line(s.left, s.right > s.left, true);
    }
    for (const MarkerShape& s : shapes)
        if (s.tag) {
            p.fillRect(*s.tag, s.index == current ? colour.darker(130) : colour);
            p.setPen(Qt::white);
            // The padding taken off here is what markerShapes added to the text's width, so the
            // text fits when the painter's font is the one measured.
            p.drawText(s.tag->adjusted(PAD, 0, -PAD, 0), Qt::AlignVCenter | Qt::AlignLeft, s.text);
        }
    p.restore();
}

} // namespace kelvane::waveform
