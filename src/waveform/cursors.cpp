#include "waveform/cursors.h"

#include <QPainter>

#include <algorithm>

namespace kelvane::waveform {

double cursorX(const Mapping& map, std::size_t index, double scale, double shift) {
    return map.x((static_cast<double>(index) + 0.5) * scale + shift);
}

void paintCursors(QPainter& p, const QRect& plot, const Mapping& map, const Cursors& cursors,
                  double scale, double shift) {
    p.save();
    p.setClipRect(plot);
    if (cursors.both()) {
        const double a = cursorX(map, *cursors.a, scale, shift),
                     b = cursorX(map, *cursors.b, scale, shift);
        p.fillRect(
            QRectF(QPointF(std::min(a, b), plot.top()), QPointF(std::max(a, b), plot.bottom() + 1)),
            QColor(0x56, 0xb4, 0xe9, 36));
    }
    const QFontMetrics metrics = p.fontMetrics();
    auto line = [&](std::optional<std::size_t> index, QRgb rgb, const QString& name) {
        if (!index)
            return;
        const double x = std::round(cursorX(map, *index, scale, shift)) + 0.5;
        const QColor colour(rgb);
        p.setPen(QPen(colour, 1));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        const int w = metrics.horizontalAdvance(name) + 6;
        const QRectF tag(x - w / 2.0, plot.top(), w, metrics.height() + 2);
        p.fillRect(tag, colour);
        p.setPen(Qt::white);
        p.drawText(tag, Qt::AlignCenter, name);
    };
    line(cursors.a, CURSOR_A_RGB, QStringLiteral("A"));
    line(cursors.b, CURSOR_B_RGB, QStringLiteral("B"));
    p.restore();
}

} // namespace kelvane::waveform
