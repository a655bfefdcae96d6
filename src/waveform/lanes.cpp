#include "waveform/lanes.h"

#include "waveform/axes.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace kelvane::waveform {

namespace {

constexpr int TOP = 8, BOTTOM = 40, MIN_SIDE = 64, RIGHT = 16;
constexpr int GAP = 10;      // rows between two lanes, where room allows
constexpr int MIN_LANE = 12; // the gaps shrink before a lane gets lower than this
constexpr int MIN_PLOT = 2;  // rows of the lowest plot, however small the picture
constexpr int MAX_LANE_TICKS = 10;

Range rangeOf(double low, double high, double factor) {
    const auto [a, b] = withRoom(std::min(low, high), std::max(low, high), std::abs(factor));
    return {a, b};
}

bool inUnits(const Trace& trace) {
    return trace.unitsPerCount != 0 && std::isfinite(trace.unitsPerCount);
}

QString quantityOf(const Trace& trace, const AxisLabels& labels) {
    if (!inUnits(trace))
        return QStringLiteral("counts");
    if (!labels.unit.isEmpty())
        return labels.unit;
    return trace.units.isEmpty() ? QStringLiteral("Units") : trace.units;
}

// The name of the lane's trace in its top left corner, over a light backing so
// that the samples under it do not hide it.
void drawName(QPainter& p, const Lane& lane, const Layer& layer, bool current) {
    QFont font = p.font();
    font.setBold(current);
    p.save();
    p.setFont(font);
    const QFontMetrics metrics(font);
    QString text = layer.trace->title;
    if (!layer.trace->serial.isEmpty())
        text += QStringLiteral(" (") + layer.trace->serial + u')';
    const int room = lane.plot.width() - 24;
    if (room > 0 && lane.plot.height() >= metrics.height() + 4) {
        text = metrics.elidedText(text, Qt::ElideRight, room);
        const QRect box(lane.plot.left() + 2, lane.plot.top() + 2,
                        14 + metrics.horizontalAdvance(text) + 6, metrics.height() + 2);
        p.fillRect(box, QColor(255, 255, 255, 200));
        p.fillRect(QRect(box.left() + 3, box.center().y() - 4, 9, 9), QColor(layer.rgb));
        p.setPen(TEXT);
        p.drawText(QPointF(box.left() + 16, box.top() + 1 + metrics.ascent()), text);
    }
    p.restore();
}

} // namespace

double laneFactor(const Trace& trace) {
    return inUnits(trace) ? trace.unitsPerCount : 1.0;
}

Range wholeRange(const Trace& trace) {
    if (trace.samples.empty())
        return {};
    const MinMax all = wholeExtremes(trace);
    const double factor = laneFactor(trace);
    return rangeOf(all.min * factor, all.max * factor, factor);
}

Range fittedLaneRange(const std::vector<Layer>& layers, std::size_t layer, const ViewRange& view) {
    const Trace& trace = *layers[layer].trace;
    const LayerGeometry g = geometryOf(layers, layer, overlayAxes(layers));
    const std::optional<MinMax> seen =
        samplesIn(trace, (view.first - g.shift) / g.scale, (view.last - g.shift) / g.scale);
    if (!seen)
        return wholeRange(trace);
    const double factor = laneFactor(trace);
    return rangeOf(seen->min * factor, seen->max * factor, factor);
}

LanesLayout lanesLayout(const QRect& bounds, const std::vector<Layer>& layers,
                        const ViewRange& view) {
    LanesLayout layout;
    const std::vector<std::size_t> shown = shownLayers(layers);
    if (shown.empty())
        return layout;
    const int n = static_cast<int>(shown.size());
    const int available = bounds.height() - TOP - BOTTOM;
    // The gaps give way first, then the lanes, down to a few rows each.
    const int gap = n < 2 ? 0 : std::clamp((available - n * MIN_LANE) / (n - 1), 1, GAP);
    const int height = std::max(MIN_PLOT, (available - gap * (n - 1)) / n);

    const QFontMetrics metrics(pictureFont());
    const int line = metrics.height(); // of a label, centred on its tick
    const int ticks = std::clamp(height / (line * 2), 1, MAX_LANE_TICKS);
    int left = MIN_SIDE;
    for (int k = 0; k < n; ++k) {
        const std::size_t i = shown[static_cast<std::size_t>(k)];
        const Trace& trace = *layers[i].trace;
        Lane lane;
        lane.layer = i;
        lane.factor = laneFactor(trace);
        lane.range = layers[i].laneRange.value_or(wholeRange(trace));
        const QString unit = inUnits(trace) ? trace.units : QString();
        // Asked for few, a round step may leave a single tick in the range:
        // more are asked for until there are three, but never so many that
        // two labels meet (a low lane keeps one).
        const double span = lane.range.high - lane.range.low;
        for (int wanted = 1; wanted <= MAX_LANE_TICKS; ++wanted) {
            AxisLabels more = axisLabels(lane.range.low, lane.range.high, wanted, unit);
            if (more.ticks.values.size() > 1 && more.ticks.step * height / span < line + 1)
                break;
            lane.y = std::move(more);
            if (wanted >= ticks && lane.y.ticks.values.size() >= 3)
                break;
        }
        lane.quantity = quantityOf(trace, lane.y);
        lane.plot.setTop(bounds.top() + TOP + k * (height + gap));
        lane.plot.setHeight(height);
        left = std::max(left, sideRoom(metrics, lane.y, lane.quantity));
        layout.lanes.push_back(std::move(lane));
    }
    const int width = std::max(1, bounds.width() - left - RIGHT);
    for (Lane& lane : layout.lanes) {
        lane.plot.setLeft(bounds.left() + left);
        lane.plot.setWidth(width);
    }
    layout.area =
        QRect(QPoint(bounds.left() + left, layout.lanes.front().plot.top()),
              QPoint(bounds.left() + left + width - 1, layout.lanes.back().plot.bottom()));
    // A label by the edge of a lane may reach one of the next lane's: of the
    // two, the lower goes.
    int above = INT_MIN / 2; // the row of the last label kept
    for (Lane& lane : layout.lanes) {
        const Mapping map = laneMapping(lane, view);
        AxisLabels& y = lane.y;
        for (std::size_t t = y.ticks.values.size(); t-- > 0;) { // top down
            const int row = static_cast<int>(std::round(map.y(y.ticks.values[t])));
            if (row - above >= line) {
                above = row;
                continue;
            }
            y.ticks.values.erase(y.ticks.values.begin() + static_cast<std::ptrdiff_t>(t));
            y.labels.erase(y.labels.begin() + static_cast<std::ptrdiff_t>(t));
        }
    }
    layout.x = sharedTimeLabels(layers, view, width);
    return layout;
}

Mapping laneMapping(const Lane& lane, const ViewRange& view) {
    ViewRange own = view;
    own.low = lane.range.low;
    own.high = lane.range.high;
    return {lane.plot, own};
}

std::optional<std::size_t> laneAt(const LanesLayout& layout, int y) {
    for (std::size_t k = 0; k < layout.lanes.size(); ++k)
        if (y >= layout.lanes[k].plot.top() && y <= layout.lanes[k].plot.bottom())
            return k;
    return std::nullopt;
}

void paintLanes(QPainter& p, const QRect& bounds, const std::vector<Layer>& layers,
                std::size_t current, const ViewRange& view) {
    p.save();
    p.setFont(pictureFont());
    p.fillRect(bounds, BACKGROUND);
    const LanesLayout layout = lanesLayout(bounds, layers, view);
    if (layout.lanes.empty()) {
        p.restore();
        return;
    }
    // The time axis under the last lane, its grid lines through every lane;
    // the rows between the lanes are the background's again.
    for (const Lane& lane : layout.lanes)
        p.fillRect(lane.plot, PLOT_BACKGROUND);
    drawSharedTimeAxis(p, bounds, layout.area, layers, layout.x, Mapping(layout.area, view));
    for (std::size_t k = 0; k + 1 < layout.lanes.size(); ++k) {
        const int top = layout.lanes[k].plot.bottom() + 1;
        const int bottom = layout.lanes[k + 1].plot.top() - 1;
        if (bottom >= top)
            p.fillRect(QRect(layout.area.left(), top, layout.area.width(), bottom - top + 1),
                       BACKGROUND);
    }
    const OverlayAxes axes = overlayAxes(layers);
    for (const Lane& lane : layout.lanes) {
        const Layer& layer = layers[lane.layer];
        const Mapping map = laneMapping(lane, view);
        // An offset of the lane's values is written by its top, not the picture's.
        const QRect laneBounds(bounds.left(), lane.plot.top() - 14, bounds.width(),
                               lane.plot.height() + 14);
        // A lane lower than a line has no room for its title beside it.
        const bool titled = lane.plot.height() >= p.fontMetrics().height();
        drawVerticalAxis(
            p, laneBounds, lane.plot, lane.y, [&](double v) { return map.y(v); }, false,
            titled ? lane.quantity : QString());
        LayerGeometry g = geometryOf(layers, lane.layer, axes);
        g.yFactor = lane.factor;
        drawSamples(p, lane.plot, *layer.trace, view, map, g, QColor(layer.rgb));
        drawName(p, lane, layer, lane.layer == current && layout.lanes.size() > 1);
        p.setPen(AXIS);
        p.setBrush(Qt::NoBrush);
        p.drawRect(lane.plot.adjusted(-1, -1, 0, 0));
    }
    p.restore();
}

} // namespace kelvane::waveform
