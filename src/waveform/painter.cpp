/*
 * Draws one trace with its axes and title, and offers the sample drawing and the PNG and SVG
 * output that other pictures reuse. layoutFor fixes the plot area and the labels, a Mapping made
 * from that area and the view turns samples and counts into pixels, and drawSamples picks columns
 * or a polyline by the samples per pixel. The two render functions take a drawing callback and own
 * the device around it. They return the finished bytes, or an empty array with a reason in
 * `error`.
 */
#include "waveform/painter.h"

#include "waveform/axes.h"
#include "waveform/markers.h"
#include "waveform/ticks.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace kelvane::waveform {

namespace {

const QColor TRACE(TRACE_RGB);

constexpr int MARKER_ROOM = 6; // pixels between samples before each gets a marker

QString xTitle(const Trace& trace, const AxisLabels& axis) {
    return trace.secondsPerSample > 0 ? axisTitle(QStringLiteral("Time"), axis)
                                      : QStringLiteral("Sample index");
}

// The axis in the recording's units is titled with the unit its labels carry.
QString rightTitle(const Trace& trace, const AxisLabels& axis) {
    if (!axis.unit.isEmpty())
        return axis.unit;
    return trace.units.isEmpty() ? QStringLiteral("Units") : trace.units;
}

// The time axis's labels: as many as fit across `width` pixels without meeting.
AxisLabels timeLabels(const QFontMetrics& metrics, const Trace& trace, const ViewRange& view,
                      int width) {
    const bool seconds = trace.secondsPerSample > 0;
    const double scale = seconds ? trace.secondsPerSample : 1.0;
    const QString unit = seconds ? QStringLiteral("s") : QString();
    AxisLabels axis;
    // Starts with many labels and asks for fewer until neighbours stay apart. If even two do not
    // fit, the last attempt is used all the same.
    for (int wanted = 12; wanted >= 2; --wanted) {
        axis = axisLabels(view.first * scale, view.last * scale, wanted, unit);
        const std::vector<double>& values = axis.ticks.values;
        bool fits = true;
        const double pixelsPerUnit = width / ((view.last - view.first) * scale);
        for (std::size_t i = 1; i < values.size() && fits; ++i) {
            const double apart = (values[i] - values[i - 1]) * pixelsPerUnit;
            // Labels are centred on their ticks, so each neighbour takes half its width, plus 12
            // pixels of air: widths of 50 and 60 need 110 / 2 + 12 = 67 pixels.
            const int need = (metrics.horizontalAdvance(axis.labels[i - 1]) +
                              metrics.horizontalAdvance(axis.labels[i])) /
                                 2 +
                             12;
            fits = apart >= need;
        }
        if (fits)
            break;
    }
    return axis;
}

void drawXAxis(QPainter& p, const Layout& layout, const Trace& trace, const QRect& bounds,
               const Mapping& map) {
    const double scale = trace.secondsPerSample > 0 ? trace.secondsPerSample : 1.0;
    // The labels are in seconds where the trace has a period, while the Mapping takes sample
    // positions, so each value is divided by the same scale that timeLabels multiplied by.
    drawHorizontalAxis(
        p, bounds, layout.plot, layout.x, [&](double value) { return map.x(value / scale); },
        xTitle(trace, layout.x));
}

} // namespace

namespace {

// The view in a trace's own sample positions.
ViewRange traceView(const ViewRange& pictureView, const LayerGeometry& geometry) {
    // Undoes position = sample x scale + shift: with a scale of 2 and a shift of 10, picture
    // positions 10 to 30 are samples 0 to 10. The vertical range is copied unchanged.
    ViewRange view = pictureView;
    view.first = (pictureView.first - geometry.shift) / geometry.scale;
    view.last = (pictureView.last - geometry.shift) / geometry.scale;
    return view;
}

} // namespace

// Compares samples per pixel with 1: at 4 picture positions a pixel and a scale of 2, each column
// holds 2 samples. The test must match the one in drawSamples, since paintOverlay uses it to
// choose columnSpans directly.
bool zoomedOut(const Mapping& map, const LayerGeometry& geometry) {
    return map.density() / geometry.scale >= 1;
}

std::vector<QRect> columnSpans(const QRect& plot, const Trace& trace, const ViewRange& pictureView,
                               const Mapping& map, const LayerGeometry& geometry) {
    std::vector<QRect> lines;
    // Written as a negation so that a NaN scale is turned away along with zero and negative ones.
    if (trace.samples.empty() || !(geometry.scale > 0))
        return lines;
    const std::vector<MinMax> columns =
        envelope(trace, traceView(pictureView, geometry), plot.width());
    lines.reserve(columns.size());
    // Rows are clamped to just outside the plot before they become integers:
    // at a deep zoom a count lies far beyond the range of an int.
    const double above = plot.top() - 2.0, below = plot.bottom() + 2.0;
    auto row = [&](double counts) {
        return static_cast<int>(
            std::lround(std::clamp(map.y(counts * geometry.yFactor), above, below)));
    };
    bool previous = false; // a column before this one was drawn
    int previousTop = 0, previousBottom = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const MinMax m = columns[c];
        // A maximum below the minimum marks a column without samples. Forgetting the previous
        // column here keeps the trace from being joined across the gap.
        if (m.max < m.min) {
            previous = false;
            continue;
        }
        // Rows grow downwards, so the greatest count gives the top row.
        const int columnTop = row(m.max), columnBottom = row(m.min);
        int top = columnTop, bottom = columnBottom;
        if (previous) { // no gap to the previous column
            // If the previous column covered rows 10 to 20 and this one 30 to 40, the span is
            // drawn from 20 to 40, so a steep edge has no hole.
            top = std::min(top, previousBottom);
            bottom = std::max(bottom, previousTop);
        }
        previous = true;
        // The rows before widening are remembered. Keeping the widened ones would let one tall
        // jump stretch the columns that follow it.
        previousTop = columnTop;
        previousBottom = columnBottom;
        const int x = plot.left() + static_cast<int>(c);
        lines.emplace_back(x, top, 1, bottom - top + 1);
    }
    return lines;
}

void drawSamples(QPainter& p, const QRect& plot, const Trace& trace, const ViewRange& pictureView,
                 const Mapping& map, const LayerGeometry& geometry, QColor colour) {
    if (trace.samples.empty() || !(geometry.scale > 0))
        return;
    const ViewRange view = traceView(pictureView, geometry);
    const double density = map.density() / geometry.scale;
    auto yOf = [&](double counts) { return map.y(counts * geometry.yFactor); };
    // Clip, pen, brush and render hint are changed below, so each way out from here has to restore
    // the painter.
    p.save();
    p.setClipRect(plot);
    p.setPen(QPen(colour, 1));
    if (density >= 1) {
        // Zoomed out: one vertical span a pixel column, joined to the column before.
        const std::vector<QRect> lines = columnSpans(plot, trace, pictureView, map, geometry);
        if (p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster) {
            for (const QRect& line : lines) // one pixel wide: filled, the quickest way
                p.fillRect(line, colour);
        } else { // vector devices (SVG, PDF): lines, as few objects as there are columns
            // Each down the middle of its column and over its whole rows, as
            // the raster fills them (a line on the column's left edge would
            // straddle it and the column before).
            std::vector<QLineF> strokes;
            strokes.reserve(lines.size());
            for (const QRect& line : lines)
                strokes.emplace_back(line.left() + 0.5, line.top(), line.left() + 0.5,
                                     line.bottom() + 1);
            // A flat cap ends the stroke at its end points, so it covers just the rows of its
            // span; a square cap would add half a pixel at either end.
            p.setPen(QPen(colour, 1, Qt::SolidLine, Qt::FlatCap));
            p.drawLines(strokes.data(), static_cast<int>(strokes.size()));
        }
    } else {
        // Zoomed in: a line through the samples in view and one beyond each side,
        // each sample in the middle of the pixel column its position maps to
        // (where the time axis's tick at its time stands).
        // (Positions are clamped to the samples before they become integers:
        // a trace far off the view lies beyond the range of any integer.)
        const auto n = static_cast<std::ptrdiff_t>(trace.samples.size());
        const auto clamped = [n](double position) {
            return static_cast<std::ptrdiff_t>(std::clamp(position, -1.0, static_cast<double>(n)));
        };
        const std::ptrdiff_t from =
            std::max<std::ptrdiff_t>(0, clamped(std::floor(view.first)) - 1);
        // `to` is exclusive, hence 2 rather than 1. A view from 10.4 to 20.2 gives 9 to 23, which
        // draws samples 9 to 22: one outside on each side, so the line reaches the plot's edges.
        const std::ptrdiff_t to = std::min<std::ptrdiff_t>(n, clamped(std::ceil(view.last)) + 2);
        if (from >= to) {
            p.restore();
            return; // no sample of this trace lies in view
        }
        QPolygonF points;
        points.reserve(to - from);
        for (std::ptrdiff_t i = from; i < to; ++i)
            points << QPointF(
                std::round(map.x(static_cast<double>(i) * geometry.scale + geometry.shift)) + 0.5,
                yOf(trace.samples[static_cast<std::size_t>(i)]));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.drawPolyline(points);
        // 1 / density is the distance between samples in pixels; closer than MARKER_ROOM the dots
        // would run into one another.
        if (1 / density >= MARKER_ROOM) {
            p.setBrush(colour);
            for (const QPointF& point : points)
                p.drawEllipse(point, 2.0, 2.0);
        }
    }
    p.restore();
}

// Works from the outside in: the height gives the number of vertical labels, their widths give the
// side margins, and the width left between the margins decides the time labels. Painting and
// plotArea both go through here, so they agree on where the plot lies.
Layout layoutFor(const QRect& bounds, const Trace& trace, const ViewRange& view) {
    constexpr int top = 24, bottom = 40, minSide = 64, bareRight = 16;
    const QFontMetrics metrics(pictureFont());
    Layout layout;
    const int height = std::max(2, bounds.height() - top - bottom);
    const int yTicks = std::clamp(height / (metrics.height() * 2), 2, 10);
    layout.left = axisLabels(view.low, view.high, yTicks);
    const double factor = trace.unitsPerCount;
    // A factor of 0 means the trace has no units, and paint divides by it for the right axis, so
    // such a trace gets no axis there.
    layout.hasRight = factor != 0 && std::isfinite(factor);
    // A negative factor swaps the ends: a view of -10 to 20 counts at -0.5 becomes -10 to 5 units.
    // Sorting them gives axisLabels its lower bound first.
    if (layout.hasRight)
        layout.right =
            axisLabels(std::min(view.low * factor, view.high * factor),
                       std::max(view.low * factor, view.high * factor), yTicks, trace.units);
    const int left = std::max(minSide, sideRoom(metrics, layout.left));
    const int right =
        layout.hasRight
            ? std::max(minSide, sideRoom(metrics, layout.right, rightTitle(trace, layout.right)))
            : bareRight;
    layout.plot = QRect(bounds.left() + left, bounds.top() + top,
                        std::max(1, bounds.width() - left - right), height);
    layout.x = timeLabels(metrics, trace, view, layout.plot.width());
    return layout;
}

QRect plotArea(const QRect& bounds, const Trace& trace, const ViewRange& view) {
    return layoutFor(bounds, trace, view).plot;
}

void paint(QPainter& p, const QRect& bounds, const Trace& trace, const ViewRange& view) {
    p.setFont(pictureFont());
    p.fillRect(bounds, BACKGROUND);
    const Layout layout = layoutFor(bounds, trace, view);
    const QRect& plot = layout.plot;
    p.fillRect(plot, PLOT_BACKGROUND);
    const Mapping map(plot, view);

    p.setPen(TEXT);
    QString title = trace.title;
    if (trace.stopped)
        title += QStringLiteral("  (stopped: %1 samples taken)").arg(trace.samples.size());
    p.drawText(QPointF(plot.left(), bounds.top() + 16), title);

    drawXAxis(p, layout, trace, bounds, map);
    drawVerticalAxis(
        p, bounds, plot, layout.left, [&](double v) { return map.y(v); }, false,
        QStringLiteral("ADC counts"));
    // The right axis holds values in units, while the Mapping knows counts, so each value is
    // divided back. Both axes thereby share one vertical scale.
    if (layout.hasRight)
        drawVerticalAxis(
            p, bounds, plot, layout.right, [&](double v) { return map.y(v / trace.unitsPerCount); },
            true, rightTitle(trace, layout.right));
    // The picture's positions are this trace's own samples, so the default geometry is passed.
    drawSamples(p, plot, trace, view, map, {}, TRACE);
    p.setPen(AXIS);
    p.setBrush(Qt::NoBrush);
    // Moved out by one pixel at the left and top, the one-pixel frame runs just outside the plot
    // and hides no sample.
    p.drawRect(plot.adjusted(-1, -1, 0, 0));
}

namespace {
// Lets a caller report and return in one statement; `error` may be null when nobody wants the
// reason.
QByteArray failed(QString* error, const QString& why) {
    if (error)
        *error = why;
    return {};
}
QString outOfMemory() {
    return QString::fromLocal8Bit(std::strerror(ENOMEM));
}
} // namespace

QByteArray renderPngWith(QSize size, const Drawing& draw, QString* error) {
    QImage image(size, QImage::Format_RGB32);
    // QImage does not throw when it cannot allocate its pixels; it comes back null.
    if (image.isNull())
        return failed(error, outOfMemory());
    {
        // The block ends the painter before the image is encoded, so the drawing is complete by
        // then.
        QPainter painter(&image);
        if (!painter.isActive())
            return failed(error, QStringLiteral("the image cannot be drawn"));
        draw(painter, image.rect());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return failed(error, writer.errorString());
    return bytes;
}

QByteArray renderSvgWith(QSize size, const QString& title, const Drawing& draw, QString* error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    // A view box of the same size as the picture makes one SVG unit one pixel of the layout, so
    // the drawing code works unchanged on both devices.
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(title);
    generator.setDescription(QStringLiteral("Drawn by Kelvane"));
    {
        // QSvgGenerator writes its document when the painter ends. The block must therefore close
        // before `bytes` is examined or returned.
        QPainter painter(&generator);
        if (!painter.isActive())
            return failed(error, QStringLiteral("the image cannot be drawn"));
        draw(painter, QRect(QPoint(0, 0), size));
    }
    if (bytes.isEmpty())
        return failed(error, outOfMemory());
    return bytes;
}

namespace {

void paintWithMarkers(QPainter& p, const QRect& bounds, const Trace& trace,
                      const std::vector<labels::Marker>& markers) {
    const ViewRange view = fullView(trace);
    paint(p, bounds, trace, view);
    if (markers.empty())
        return;
    // paint does not hand back its layout, so the plot is worked out again from the same bounds,
    // trace and view. With a different view the markers would stand off the samples they belong
    // to.
    const QRect plot = plotArea(bounds, trace, view);
    paintMarkers(p, plot, Mapping(plot, view), markers, trace.secondsPerSample);
}

} // namespace

QByteArray renderPng(const Trace& trace, QSize size, QString* error,
                     const std::vector<labels::Marker>& markers) {
    return renderPngWith(
        size, [&](QPainter& p, const QRect& r) { paintWithMarkers(p, r, trace, markers); }, error);
}

// The trace's title goes into the SVG's own metadata as well as the drawn title line.
QByteArray renderSvg(const Trace& trace, QSize size, QString* error,
                     const std::vector<labels::Marker>& markers) {
    return renderSvgWith(
        size, trace.title,
        [&](QPainter& p, const QRect& r) { paintWithMarkers(p, r, trace, markers); }, error);
}

} // namespace kelvane::waveform
