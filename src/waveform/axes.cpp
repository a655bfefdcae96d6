/*
 * Measures and draws the labelled axes around a plot. A caller reserves the margin of a vertical
 * axis with `sideRoom`, and `drawVerticalAxis` then spends it from the plot's edge outwards: tick,
 * labels, title. Both use the same gaps and the same title rule, so a change to one needs the
 * other changed too. Tick values and labels are parallel lists, and the painter's current font
 * must be the one the room was measured with.
 */
#include "waveform/axes.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kelvane::waveform {

QFont pictureFont() {
    QFont font;
    // A pixel size keeps the text's height apart from the screen's dots per inch, which a point
    // size would bring in.
    font.setPixelSize(11);
    return font;
}

int widest(const QFontMetrics& metrics, const AxisLabels& axis) {
    int width = 0;
    for (const QString& label : axis.labels)
        width = std::max(width, metrics.horizontalAdvance(label));
    return width;
}

namespace {

// The width the title takes beside the labels.
int titleRoom(const QFontMetrics& metrics, const QString& title) {
    if (uprightTitle(title))
        return std::max(metrics.height(), metrics.horizontalAdvance(title));
    return metrics.height();
}

} // namespace

bool uprightTitle(const QString& title) {
    // Up to four UTF-16 units stand upright: "Time" does, "Level" is turned. An empty title counts
    // as turned and so still takes one line's height in `titleRoom`.
    return !title.isEmpty() && title.size() <= 4;
}

int sideRoom(const QFontMetrics& metrics, const AxisLabels& axis, const QString& title) {
    const int labels = std::max(widest(metrics, axis), metrics.horizontalAdvance(axis.offset));
    // The offset text shares the labels' side, so the wider of the two counts. Labels 30 wide and
    // a turned title in a font 14 high give TICK + 3 + 30 + 4 + 14 + 2, that is TICK + 53.
    return TICK + 3 + labels + 4 + titleRoom(metrics, title) + 2;
}

QString axisTitle(const QString& quantity, const AxisLabels& axis) {
    if (axis.unit.isEmpty())
        return quantity;
    return QStringLiteral("%1 (%2)").arg(quantity, axis.unit);
}

void drawHorizontalAxis(QPainter& p, const QRect& bounds, const QRect& plot, const AxisLabels& axis,
                        const Place& xOf, const QString& title) {
    const QFontMetrics metrics = p.fontMetrics();
    double drawnRight = -1e9; // where the last label drawn ends: labels never meet
    for (std::size_t i = 0; i < axis.ticks.values.size(); ++i) {
        // The half puts a one-unit line on a pixel's centre: 100.3 becomes 100.5.
        const double x = std::round(xOf(axis.ticks.values[i])) + 0.5;
        p.setPen(GRID);
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(AXIS);
        p.drawLine(QPointF(x, plot.bottom() + 1), QPointF(x, plot.bottom() + TICK));
        p.setPen(TEXT);
        const QString& label = axis.labels[i];
        const int w = metrics.horizontalAdvance(label);
        // Centred on its tick, kept inside the picture.
        const double left = std::clamp(x - w / 2.0, static_cast<double>(bounds.left()),
                                       static_cast<double>(bounds.right() + 1 - w));
        // A label needs 6 units of air: after one ending at 100, the next must start at 106 or
        // later. A skipped label keeps its tick and grid line and leaves `drawnRight` as it was.
        if (left < drawnRight + 6)
            continue;
        p.drawText(QPointF(left, plot.bottom() + TICK + metrics.ascent() + 2), label);
        drawnRight = left + w;
    }
    const double titleBaseline = plot.bottom() + TICK + 2 * metrics.height() + 4;
    p.drawText(QPointF(plot.center().x() - metrics.horizontalAdvance(title) / 2.0, titleBaseline),
               title);
    if (!axis.offset.isEmpty())
        p.drawText(
            QPointF(plot.right() + 1 - metrics.horizontalAdvance(axis.offset), titleBaseline),
            axis.offset);
}

void drawVerticalAxis(QPainter& p, const QRect& bounds, const QRect& plot, const AxisLabels& axis,
                      const Place& yOf, bool right, const QString& title) {
    const QFontMetrics metrics = p.fontMetrics();
    const int labelWidth = widest(metrics, axis);
    for (std::size_t i = 0; i < axis.ticks.values.size(); ++i) {
        const double y = std::round(yOf(axis.ticks.values[i])) + 0.5;
        if (!right) {
            p.setPen(GRID);
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
        p.setPen(AXIS);
        const double edge = right ? plot.right() + 1 : plot.left() - 1;
        p.drawLine(QPointF(edge, y), QPointF(right ? edge + TICK : edge - TICK, y));
        p.setPen(TEXT);
        const QString& label = axis.labels[i];
        const int w = metrics.horizontalAdvance(label);
        const double x = right ? edge + TICK + 3 : edge - TICK - 3 - w;
        p.drawText(QPointF(x, y + metrics.ascent() / 2.0 - 1), label);
    }
    if (!axis.offset.isEmpty()) {
        const int w = metrics.horizontalAdvance(axis.offset);
        const double x = right ? plot.right() + 1 + TICK : plot.left() - 1 - TICK - w;
        p.drawText(QPointF(x, bounds.top() + 16), axis.offset);
    }
    // The title's column begins past the labels.
    const double column = right ? plot.right() + 1 + TICK + 3 + labelWidth + 4
                                : plot.left() - 1 - TICK - 3 - labelWidth - 4;
    if (uprightTitle(title)) {
        const int w = metrics.horizontalAdvance(title);
        const int room = titleRoom(metrics, title);
        // On the left, column 50, room 14 and width 8 give 50 - 14 + 3 = 39, which leaves 3 units
        // free on either side.
        const double x = right ? column + (room - w) / 2.0 : column - room + (room - w) / 2.0;
        p.drawText(QPointF(x, plot.center().y() + metrics.ascent() / 2.0 - 1), title);
        return;
    }
    const QString shown = metrics.elidedText(title, Qt::ElideRight, plot.height());
    // Covers an empty title and one cut down to the ellipsis alone.
    if (shown.size() < 2) // nothing left to read
        return;
    p.save();
    // Both turns point the descenders at the labels, so the baseline moves away from them by the
    // descent. Translating before rotating makes the title turn about its own middle, at the
    // plot's mid-height.
    p.translate(right ? column + metrics.descent() : column - metrics.descent(), plot.center().y());
    p.rotate(right ? 90 : -90);
    p.drawText(QPointF(-metrics.horizontalAdvance(shown) / 2.0, 0), shown);
    p.restore();
}

} // namespace kelvane::waveform
