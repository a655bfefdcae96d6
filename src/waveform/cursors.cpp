/*
 * Places measurement cursors over a plot and paints them, along with the rectangle dragged for
 * zooming. cursorX gives the raw position, lineX snaps it to a pixel column or reports it out of
 * view, and cursorTag builds the label box around that line. paintCursors shades the span first,
 * then draws A and B, working out A's tag before B's because B's may have to move below it.
 */
#include "waveform/cursors.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kelvane::waveform {

double cursorX(const Mapping& map, std::size_t index, double scale, double shift) {
    return map.x(static_cast<double>(index) * scale + shift);
}

namespace {

// The x of a cursor's one-pixel line: the middle of the column its sample is
// drawn in; none when that column is outside the plot.
std::optional<double> lineX(const QRect& plot, const Mapping& map, std::size_t index, double scale,
                            double shift) {
    const double x = cursorX(map, index, scale, shift);
    // Written as a negated test so that a NaN position also counts as out of view.
    if (!(x >= plot.left() - 0.5 && x < plot.right() + 0.5))
        return std::nullopt; // out of view
    // Rounding can leave the plot by one column: with left at 0, x = -0.5 rounds to -1 and the
    // clamp brings it back to 0.
    return std::clamp(std::round(x), static_cast<double>(plot.left()),
                      static_cast<double>(plot.right())) +
           0.5;
}

} // namespace

std::optional<QRectF> cursorTag(const QRect& plot, const Mapping& map,
                                std::optional<std::size_t> index, const QString& name,
                                const QFontMetrics& metrics, double scale, double shift,
                                const std::optional<QRectF>& other) {
    if (!index)
        return std::nullopt;
    const std::optional<double> line = lineX(plot, map, *index, scale, shift);
    if (!line)
        return std::nullopt; // out of view
    const double x = *line;
    const int w = metrics.horizontalAdvance(name) + 6;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires, when the tag is wider than the plot. For a plot from 100 to 299 and w = 14, a line
    // at 295.5 would start its tag at 288.5 and gets 286.
    const double left = std::clamp(x - w / 2.0, static_cast<double>(plot.left()),
                                   std::max<double>(plot.left(), plot.right() + 1 - w));
    QRectF tag(left, plot.top(), w, metrics.height() + 2);
    if (other && other->intersects(tag))
        tag.moveTop(other->bottom() + 1);
    return tag;
}

void paintZoomRectangle(QPainter& p, const QRect& chosen) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(chosen, QColor(0xff, 0xd2, 0x4d, 70)); // a light amber veil
    // Without a brush the two outlines leave the veil inside them as it is.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 3)); // a light halo, then a dark line on it:
    p.drawRect(chosen);           // seen over light and dark samples alike
    p.setPen(QPen(QColor(0x1a, 0x1a, 0x1a), 1, Qt::DashLine));
    p.drawRect(chosen);
    p.restore();
}

void paintCursors(QPainter& p, const QRect& plot, const Mapping& map, const Cursors& cursors,
                  double scale, double shift) {
    p.save();
    p.setClipRect(plot);
    if (cursors.both()) {
        // Unlike the lines, these edges are neither rounded nor dropped out of view: with one
        // cursor outside, the clip cuts the band at the plot's edge.
        const double a = cursorX(map, *cursors.a, scale, shift) + 0.5,
                     b = cursorX(map, *cursors.b, scale, shift) + 0.5;
        p.fillRect(
            QRectF(QPointF(std::min(a, b), plot.top()), QPointF(std::max(a, b), plot.bottom() + 1)),
            QColor(0x56, 0xb4, 0xe9, 36));
    }
    const QFontMetrics metrics = p.fontMetrics();
    const std::optional<QRectF> a =
        cursorTag(plot, map, cursors.a, QStringLiteral("A"), metrics, scale, shift);
    const std::optional<QRectF> b =
        cursorTag(plot, map, cursors.b, QStringLiteral("B"), metrics, scale, shift, a);
    auto line = [&](std::optional<std::size_t> index, const std::optional<QRectF>& tag, QRgb rgb,
                    const QString& name) {
        if (!index || !tag)
            return; // out of view
        // A tag exists only where lineX gave a value for these same arguments, so the result is
        // dereferenced untested.
        const double x = *lineX(plot, map, *index, scale, shift);
        const QColor colour(rgb);
        p.setPen(QPen(colour, 1));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.fillRect(*tag, colour);
        p.setPen(Qt::white);
        p.drawText(*tag, Qt::AlignCenter, name);
    };
    line(cursors.a, a, CURSOR_A_RGB, QStringLiteral("A"));
    line(cursors.b, b, CURSOR_B_RGB, QStringLiteral("B"));
    p.restore();
}

} // namespace kelvane::waveform
