#include "waveform/painter.h"

#include "waveform/ticks.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

namespace kelvane::waveform {

namespace {

const QColor BACKGROUND(0xffffff);
const QColor PLOT_BACKGROUND(0xfcfcfd);
const QColor GRID(0xe4e6ea);
const QColor AXIS(0x5a5f66);
const QColor TEXT(0x2b2f33);
const QColor TRACE(TRACE_RGB);

constexpr int TICK = 4;
constexpr int MARKER_ROOM = 6; // pixels between samples before each gets a marker

QString xTitle(const Trace& trace) {
    return trace.secondsPerSample > 0 ? QStringLiteral("Time (s)") : QStringLiteral("Sample index");
}

void drawXAxis(QPainter& p, const QRect& plot, const Trace& trace, const ViewRange& view,
               const Mapping& map) {
    const double scale = trace.secondsPerSample > 0 ? trace.secondsPerSample : 1.0;
    const QFontMetrics metrics = p.fontMetrics();
    const int labelWidth = metrics.horizontalAdvance(QStringLiteral("-000.0000"));
    const int maxTicks = std::clamp(plot.width() / std::max(labelWidth + 16, 1), 2, 12);
    const Ticks ticks = ticksFor(view.first * scale, view.last * scale, maxTicks);
    for (const double value : ticks.values) {
        const double x = std::round(map.x(value / scale)) + 0.5;
        p.setPen(GRID);
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(AXIS);
        p.drawLine(QPointF(x, plot.bottom() + 1), QPointF(x, plot.bottom() + TICK));
        p.setPen(TEXT);
        const QString label = tickLabel(value, ticks.step);
        const int w = metrics.horizontalAdvance(label);
        p.drawText(QPointF(x - w / 2.0, plot.bottom() + TICK + metrics.ascent() + 2), label);
    }
    const QString title = xTitle(trace);
    p.drawText(QPointF(plot.center().x() - metrics.horizontalAdvance(title) / 2.0,
                       plot.bottom() + TICK + 2 * metrics.height() + 4),
               title);
}

// A vertical axis on the left (counts) or the right (the recording's units).
void drawYAxis(QPainter& p, const QRect& plot, const ViewRange& view, const Mapping& map,
               double factor, bool right, const QString& title) {
    const QFontMetrics metrics = p.fontMetrics();
    const double a = view.low * factor, b = view.high * factor;
    const int maxTicks = std::clamp(plot.height() / (metrics.height() * 2), 2, 10);
    const Ticks ticks = ticksFor(std::min(a, b), std::max(a, b), maxTicks);
    for (const double value : ticks.values) {
        const double y = std::round(map.y(value / factor)) + 0.5;
        if (!right) {
            p.setPen(GRID);
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
        p.setPen(AXIS);
        const double edge = right ? plot.right() + 1 : plot.left() - 1;
        p.drawLine(QPointF(edge, y), QPointF(right ? edge + TICK : edge - TICK, y));
        p.setPen(TEXT);
        const QString label = tickLabel(value, ticks.step);
        const int w = metrics.horizontalAdvance(label);
        const double x = right ? edge + TICK + 3 : edge - TICK - 3 - w;
        p.drawText(QPointF(x, y + metrics.ascent() / 2.0 - 1), label);
    }
    p.save();
    const double x = right ? plot.right() + 46 : plot.left() - 52;
    p.translate(x, plot.center().y());
    p.rotate(right ? 90 : -90);
    p.drawText(QPointF(-metrics.horizontalAdvance(title) / 2.0, 0), title);
    p.restore();
}

void drawTrace(QPainter& p, const QRect& plot, const Trace& trace, const ViewRange& view,
               const Mapping& map) {
    if (trace.samples.empty())
        return;
    p.save();
    p.setClipRect(plot);
    p.setPen(QPen(TRACE, 1));
    if (map.density() >= 1) {
        // Zoomed out: one vertical span a pixel column, joined to the column before.
        const std::vector<MinMax> columns = envelope(trace, view, plot.width());
        std::vector<QLine> lines;
        lines.reserve(columns.size());
        int previousTop = -1, previousBottom = -1;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const MinMax m = columns[c];
            if (m.max < m.min) {
                previousTop = -1;
                continue;
            }
            int top = static_cast<int>(std::lround(map.y(m.max)));
            int bottom = static_cast<int>(std::lround(map.y(m.min)));
            const int x = plot.left() + static_cast<int>(c);
            if (previousTop >= 0) { // no gap to the previous column
                top = std::min(top, previousBottom);
                bottom = std::max(bottom, previousTop);
            }
            previousTop = static_cast<int>(std::lround(map.y(m.max)));
            previousBottom = static_cast<int>(std::lround(map.y(m.min)));
            lines.emplace_back(x, top, x, bottom);
        }
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
    } else {
        // Zoomed in: a line through the samples in view and one beyond each side.
        const auto n = static_cast<std::ptrdiff_t>(trace.samples.size());
        const std::ptrdiff_t from =
            std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(view.first) - 1);
        const std::ptrdiff_t to =
            std::min<std::ptrdiff_t>(n, static_cast<std::ptrdiff_t>(std::ceil(view.last)) + 1);
        QPolygonF points;
        points.reserve(to - from);
        for (std::ptrdiff_t i = from; i < to; ++i)
            points << QPointF(map.x(static_cast<double>(i) + 0.5),
                              map.y(trace.samples[static_cast<std::size_t>(i)]));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.drawPolyline(points);
        if (1 / map.density() >= MARKER_ROOM) {
            p.setBrush(TRACE);
            for (const QPointF& point : points)
                p.drawEllipse(point, 2.0, 2.0);
        }
    }
    p.restore();
}

} // namespace

void paint(QPainter& p, const QRect& bounds, const Trace& trace, const ViewRange& view) {
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    p.fillRect(bounds, BACKGROUND);
    const QRect plot = plotArea(bounds, trace);
    p.fillRect(plot, PLOT_BACKGROUND);
    const Mapping map(plot, view);

    p.setPen(TEXT);
    QString title = trace.title;
    if (trace.stopped)
        title += QStringLiteral("  (stopped: %1 samples taken)").arg(trace.samples.size());
    p.drawText(QPointF(plot.left(), bounds.top() + 16), title);

    drawXAxis(p, plot, trace, view, map);
    drawYAxis(p, plot, view, map, 1.0, false, QStringLiteral("ADC counts"));
    if (trace.unitsPerCount != 0)
        drawYAxis(p, plot, view, map, trace.unitsPerCount, true,
                  trace.units.isEmpty() ? QStringLiteral("Units") : trace.units);
    drawTrace(p, plot, trace, view, map);
    p.setPen(AXIS);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot.adjusted(-1, -1, 0, 0));
}

QByteArray renderPng(const Trace& trace, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        paint(painter, image.rect(), trace, fullView(trace));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return bytes;
}

QByteArray renderSvg(const Trace& trace, QSize size) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(trace.title);
    generator.setDescription(QStringLiteral("Waveform drawn by Kelvane"));
    {
        QPainter painter(&generator);
        paint(painter, QRect(QPoint(0, 0), size), trace, fullView(trace));
    }
    return bytes;
}

} // namespace kelvane::waveform
