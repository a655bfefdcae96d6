/*
 * Lays several traces over one another on common axes, and computes the difference of two.
 * overlayAxes decides first whether seconds and units can be shared; geometryOf then places a
 * layer relative to the first one, whose sample positions are the picture's x. The views, the
 * labels and the painting build on those two, so the first layer matters even while it is hidden.
 * paintOverlay goes from layout to legend, axes, traces and frame, and the PNG and SVG functions
 * run it on the full view.
 */
#include "waveform/overlay.h"

#include "waveform/axes.h"

#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>

namespace kelvane::waveform {

namespace {

constexpr int TOP = 24, BOTTOM = 40, MIN_SIDE = 64, RIGHT = 16;

// Without a shared time axis the period is 1, so a time is simply a sample index and an offset
// counts samples.
double periodOf(const Trace& trace, const OverlayAxes& axes) {
    return axes.inSeconds ? trace.secondsPerSample : 1.0;
}

// The unit the labels carry ("mV"), where the axis is in units.
QString yTitle(const OverlayAxes& axes, const AxisLabels& labels) {
    if (!axes.inUnits)
        return QStringLiteral("ADC counts");
    if (!labels.unit.isEmpty())
        return labels.unit;
    return axes.units.isEmpty() ? QStringLiteral("Units") : axes.units;
}

struct OverlayLayout {
    QRect plot;
    AxisLabels x, y;
};

// The order matters: the width of the vertical labels sets the left margin, the margin sets the
// plot's width, and that width sets how many time labels are asked for.
OverlayLayout layoutOf(const QRect& bounds, const std::vector<Layer>& layers, const ViewRange& view,
                       const OverlayAxes& axes) {
    const QFontMetrics metrics(pictureFont());
    OverlayLayout layout;
    const int height = std::max(2, bounds.height() - TOP - BOTTOM);
    // About one label for every two text lines: a plot 300 pixels high with 15-pixel text asks for
    // 300 / 30 = 10. The lower bound of 2 also covers very small pictures.
    layout.y = axisLabels(view.low, view.high, std::clamp(height / (metrics.height() * 2), 2, 10),
                          axes.inUnits ? axes.units : QString());
    const int left = std::max(MIN_SIDE, sideRoom(metrics, layout.y, yTitle(axes, layout.y)));
    layout.plot = QRect(bounds.left() + left, bounds.top() + TOP,
                        std::max(1, bounds.width() - left - RIGHT), height);
    layout.x = sharedTimeLabels(layers, view, layout.plot.width());
    return layout;
}

} // namespace

unsigned nextColour(const std::vector<Layer>& layers) {
    for (const unsigned rgb : PALETTE)
        if (std::none_of(layers.begin(), layers.end(),
                         [rgb](const Layer& layer) { return layer.rgb == rgb; }))
            return rgb;
    // Reached when the layers use every colour of the palette: with ten layers, 10 % 8 = 2 gives
    // the third colour.
    return PALETTE[layers.size() % std::size(PALETTE)];
}

// A layer without a trace is left out even if marked as shown, so callers may dereference the
// trace of any index returned.
std::vector<std::size_t> shownLayers(const std::vector<Layer>& layers) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].shown && layers[i].trace)
            shown.push_back(i);
    return shown;
}

AxisLabels sharedTimeLabels(const std::vector<Layer>& layers, const ViewRange& view, int width) {
    const OverlayAxes axes = overlayAxes(layers);
    const double p0 = layers.empty() || !layers[0].trace ? 1 : periodOf(*layers[0].trace, axes);
    const double off0 = layers.empty() ? 0 : layers[0].offset;
    // One label for every 90 pixels, within bounds: 720 pixels ask for 8.
    const int wanted = std::clamp(width / 90, 2, 12);
    // The view is in the first layer's sample positions, so its period and offset turn it into
    // times: position 200 at a period of 0.001 s and an offset of 0.5 s is 0.7 s.
    return axisLabels(view.first * p0 + off0, view.last * p0 + off0, wanted,
                      axes.inSeconds ? QStringLiteral("s") : QString());
}

void drawSharedTimeAxis(QPainter& p, const QRect& bounds, const QRect& plot,
                        const std::vector<Layer>& layers, const AxisLabels& labels,
                        const Mapping& map) {
    // Period and offset must be derived just as in sharedTimeLabels, because the lambda below
    // undoes that conversion; otherwise ticks would stand away from their samples.
    const OverlayAxes axes = overlayAxes(layers);
    const double p0 = layers.empty() || !layers[0].trace ? 1 : periodOf(*layers[0].trace, axes);
    const double off0 = layers.empty() ? 0 : layers[0].offset;
    drawHorizontalAxis(
        p, bounds, plot, labels, [&](double t) { return map.x((t - off0) / p0); },
        axes.inSeconds ? axisTitle(QStringLiteral("Time"), labels)
                       : QStringLiteral("Sample index"));
}

// Hidden layers with a trace still count for seconds but not for units. The first layer's period
// divides every position in geometryOf, shown or not, so a period of 0 there must rule out a time
// axis.
OverlayAxes overlayAxes(const std::vector<Layer>& layers) {
    OverlayAxes axes;
    bool first = true;
    axes.inUnits = true;
    for (const Layer& layer : layers) {
        if (!layer.trace)
            continue;
        axes.inSeconds = axes.inSeconds && layer.trace->secondsPerSample > 0;
        if (!layer.shown)
            continue;
        const bool usable = layer.trace->unitsPerCount != 0;
        // The first shown layer has nothing to be compared with, so its units are taken as they
        // are; each later one is compared with the shown layer before it. Once false, inUnits
        // stays false.
        if (!usable || (!first && layer.trace->units != axes.units))
            axes.inUnits = false;
        axes.units = layer.trace->units;
        first = false;
    }
    // With no layer shown there are no units to agree on, so the initial true is withdrawn.
    if (first)
        axes.inUnits = false;
    return axes;
}

// Needs a trace in both the first layer and the indexed one. With periods of 0.001 s and 0.002 s
// and offsets of 0 and 0.01 s, scale is 2 and shift is 10: sample 5, at 0.02 s, lands on position
// 5 x 2 + 10 = 20.
LayerGeometry geometryOf(const std::vector<Layer>& layers, std::size_t index,
                         const OverlayAxes& axes) {
    const Layer& reference = layers.front();
    const Layer& layer = layers[index];
    const double p0 = periodOf(*reference.trace, axes), p = periodOf(*layer.trace, axes);
    // Time t = i x p + offset; the picture's position x = (t - offset0) / p0.
    LayerGeometry g;
    g.scale = p / p0;
    g.shift = (layer.offset - reference.offset) / p0;
    g.yFactor = axes.inUnits ? layer.trace->unitsPerCount : 1.0;
    return g;
}

ViewRange fullView(const std::vector<Layer>& layers) {
    ViewRange view;
    if (layers.empty() || !layers.front().trace)
        return view;
    const OverlayAxes axes = overlayAxes(layers);
    double first = INFINITY, last = -INFINITY, low = INFINITY, high = -INFINITY;
    for (const std::size_t i : shownLayers(layers)) {
        const Trace& trace = *layers[i].trace;
        const LayerGeometry g = geometryOf(layers, i, axes);
        // A trace without samples counts as one sample here, so it still claims its place in time.
        // It adds nothing to the vertical range.
        const auto n = static_cast<double>(std::max<std::size_t>(trace.samples.size(), 1));
        first = std::min(first, g.shift);
        last = std::max(last, (n - 1) * g.scale + g.shift);
        if (trace.samples.empty())
            continue;
        const MinMax all = wholeExtremes(trace);
        // A negative units per count turns the least count into the greatest value, so both ends
        // are tried for both bounds.
        const double a = all.min * g.yFactor, b = all.max * g.yFactor;
        low = std::min({low, a, b});
        high = std::max({high, a, b});
    }
    // No layer is shown: the first trace's own full view stands in.
    if (!std::isfinite(first) || !std::isfinite(last))
        return fullView(*layers.front().trace);
    if (!(last > first)) { // single samples at one time: around them
        first -= 0.5;
        last += 0.5;
    }
    view.first = first;
    view.last = last;
    // If the shown layers hold no samples, low and high are still infinite and the view keeps its
    // default vertical range.
    if (std::isfinite(low) && std::isfinite(high)) {
        const double unit = axes.inUnits ? std::abs(layers.front().trace->unitsPerCount) : 1.0;
        std::tie(view.low, view.high) = withRoom(low, high, unit);
    }
    return view;
}

std::optional<Range> fittedRange(const std::vector<Layer>& layers, const ViewRange& view) {
    if (layers.empty() || !layers.front().trace)
        return std::nullopt;
    const OverlayAxes axes = overlayAxes(layers);
    double low = INFINITY, high = -INFINITY;
    for (const std::size_t i : shownLayers(layers)) {
        // The same stretch of time covers different samples in each layer, so the view is taken
        // back through each layer's shift and scale before its samples are searched.
        const LayerGeometry g = geometryOf(layers, i, axes);
        const std::optional<MinMax> seen = samplesIn(
            *layers[i].trace, (view.first - g.shift) / g.scale, (view.last - g.shift) / g.scale);
        if (!seen)
            continue;
        const double a = seen->min * g.yFactor, b = seen->max * g.yFactor;
        low = std::min({low, a, b});
        high = std::max({high, a, b});
    }
    if (!std::isfinite(low) || !std::isfinite(high))
        return std::nullopt;
    // As much room as the whole view leaves: a count of the first trace at least.
    const double unit = axes.inUnits ? std::abs(layers.front().trace->unitsPerCount) : 1.0;
    const auto [a, b] = withRoom(low, high, unit);
    return Range{a, b};
}

QRect overlayPlotArea(const QRect& bounds, const std::vector<Layer>& layers,
                      const ViewRange& view) {
    return layoutOf(bounds, layers, view, overlayAxes(layers)).plot;
}

// `current` is an index into `layers`. The view must be in the first layer's sample positions, as
// fullView returns it.
void paintOverlay(QPainter& p, const QRect& bounds, const std::vector<Layer>& layers,
                  std::size_t current, const ViewRange& view) {
    p.save();
    p.setFont(pictureFont());
    p.fillRect(bounds, BACKGROUND);
    const OverlayAxes axes = overlayAxes(layers);
    const OverlayLayout layout = layoutOf(bounds, layers, view, axes);
    const QRect& plot = layout.plot;
    p.fillRect(plot, PLOT_BACKGROUND);
    const Mapping map(plot, view);

    // The legend on the title line: colour, file name and serial of each shown layer.
    // Every layer drawn is named: when the names do not fit, each is shortened alike.
    const QFontMetrics metrics = p.fontMetrics();
    const std::vector<std::size_t> named = shownLayers(layers);
    std::vector<QString> texts;
    int wanted = 0;
    for (const std::size_t i : named) {
        const Trace& trace = *layers[i].trace;
        QString text = trace.title;
        if (!trace.serial.isEmpty())
            text += QStringLiteral(" (") + trace.serial + u')';
        wanted += 14 + metrics.horizontalAdvance(text) + 16;
        texts.push_back(std::move(text));
    }
    const int room = bounds.right() - plot.left();
    // The last entry needs no gap after it, hence the 16 taken off.
    if (wanted - 16 > room && !texts.empty()) {
        // Each entry spends 30 pixels on its swatch and gaps: four names in 600 pixels get 600 / 4
        // - 30 = 120 each. The floor keeps a letter on each side of the ellipsis, even if the line
        // then runs over.
        const int each = std::max(metrics.horizontalAdvance(QStringLiteral("W\u2026W")),
                                  room / static_cast<int>(texts.size()) - 30);
        for (QString& text : texts)
            text = metrics.elidedText(text, Qt::ElideMiddle, each);
    }
    double x = plot.left();
    for (std::size_t k = 0; k < named.size(); ++k) {
        p.fillRect(QRectF(x, bounds.top() + 8, 10, 10), QColor(layers[named[k]].rgb));
        p.setPen(TEXT);
        p.drawText(QPointF(x + 14, bounds.top() + 17), texts[k]);
        x += 14 + metrics.horizontalAdvance(texts[k]) + 16;
    }
    drawSharedTimeAxis(p, bounds, plot, layers, layout.x, map);
    drawVerticalAxis(
        p, bounds, plot, layout.y, [&](double v) { return map.y(v); }, false,
        yTitle(axes, layout.y));
    // Later in the order means higher in the picture. Stable partitions keep the list order
    // otherwise: of layers 0 to 3 with 1 current and 0 on top, the first gives 0, 2, 3, 1 and the
    // second 2, 3, 1, 0.
    std::vector<std::size_t> order = shownLayers(layers);
    std::stable_partition(order.begin(), order.end(),
                          [current](std::size_t i) { return i != current; });
    std::stable_partition(order.begin(), order.end(),
                          [&layers](std::size_t i) { return !layers[i].onTop; });
    // The column method needs one-pixel spans for every layer, so a single zoomed-in layer or a
    // vector device sends them all to drawSamples.
    bool allColumns = p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster;
    for (const std::size_t i : order)
        allColumns = allColumns && zoomedOut(map, geometryOf(layers, i, axes));
    if (allColumns && order.size() > 1) {
        // Pixels that a later trace covers are not filled for an earlier one:
        // from the top layer down, each column's free runs only.
        std::vector<std::vector<QRect>> spans;
        for (const std::size_t i : order)
            spans.push_back(
                columnSpans(plot, *layers[i].trace, view, map, geometryOf(layers, i, axes)));
        // For each pixel column, the row ranges that layers higher up already occupy, both ends
        // included.
        std::vector<std::vector<std::pair<int, int>>> covered(
            static_cast<std::size_t>(plot.width()));
        p.save();
        p.setClipRect(plot);
        for (std::size_t k = order.size(); k-- > 0;) {
            const QColor colour(layers[order[k]].rgb);
            for (const QRect& line : spans[k]) {
                const auto column = static_cast<std::size_t>(line.left() - plot.left());
                if (column >= covered.size())
                    continue;
                auto& taken = covered[column];
                int from = line.top();
                const int to = line.bottom();
                // Sorted by top row, the ranges can be passed once from top to bottom. For a span
                // of rows 10 to 50 with 20 to 30 taken, rows 10 to 19 are filled, `from` moves to
                // 31, and the rest is filled after the loop.
                std::sort(taken.begin(), taken.end());
                for (const auto& [top, bottom] : taken) {
                    if (bottom < from || top > to)
                        continue;
                    if (top > from)
                        p.fillRect(QRect(line.left(), from, 1, top - from), colour);
                    from = std::max(from, bottom + 1);
                }
                if (from <= to)
                    p.fillRect(QRect(line.left(), from, 1, to - from + 1), colour);
                // The whole span is recorded, not just the rows filled. Ranges may therefore
                // overlap, which the max above allows for.
                taken.emplace_back(line.top(), to);
            }
        }
        p.restore();
    } else {
        // Here the order alone decides what is visible: later traces paint over earlier ones.
        for (const std::size_t i : order)
            drawSamples(p, plot, *layers[i].trace, view, map, geometryOf(layers, i, axes),
                        QColor(layers[i].rgb));
    }
    p.setPen(AXIS);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot.adjusted(-1, -1, 0, 0));
    p.restore();
}

QByteArray renderOverlayPng(const std::vector<Layer>& layers, QSize size, QString* error) {
    return renderPngWith(
        size, [&](QPainter& p, const QRect& r) { paintOverlay(p, r, layers, 0, fullView(layers)); },
        error);
}

QByteArray renderOverlaySvg(const std::vector<Layer>& layers, QSize size, QString* error) {
    return renderSvgWith(
        size, layers.empty() ? QString() : layers.front().trace->title,
        [&](QPainter& p, const QRect& r) { paintOverlay(p, r, layers, 0, fullView(layers)); },
        error);
}

// `offset` is written only on success; both nullptr returns leave it alone. Both layers must have
// a trace.
std::shared_ptr<const Trace> difference(const Layer& a, const Layer& b, double& offset) {
    const Trace& x = *a.trace;
    const Trace& y = *b.trace;
    const bool seconds = x.secondsPerSample > 0 && y.secondsPerSample > 0;
    // Periods must be exactly equal, since samples are paired one to one without interpolation.
    // Two traces that both lack a period are paired by index.
    if (seconds ? x.secondsPerSample != y.secondsPerSample
                : (x.secondsPerSample > 0) != (y.secondsPerSample > 0))
        return nullptr;
    const double period = seconds ? x.secondsPerSample : 1.0;
    // x[i] is at i p + offset a; it meets y[i + d] with d = (offset a - offset b) / p.
    const auto d = static_cast<long long>(std::llround((a.offset - b.offset) / period));
    const auto nx = static_cast<long long>(x.samples.size());
    const auto ny = static_cast<long long>(y.samples.size());
    // Keeps both i and i + d inside their traces. With ten samples each and d = 3, i runs from 0
    // to 6, and x[6] meets y[9].
    const long long from = std::max(0LL, -d), to = std::min(nx, ny - d);
    if (from >= to)
        return nullptr;
    const bool inUnits = x.unitsPerCount != 0 && y.unitsPerCount != 0 && x.units == y.units;
    const double fx = inUnits ? x.unitsPerCount : 1.0, fy = inUnits ? y.unitsPerCount : 1.0;
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(to - from));
    double largest = 0;
    for (long long i = from; i < to; ++i) {
        const double v = x.samples[static_cast<std::size_t>(i)] * fx -
                         y.samples[static_cast<std::size_t>(i + d)] * fy;
        values.push_back(v);
        largest = std::max(largest, std::abs(v));
    }
    auto trace = std::make_shared<Trace>();
    trace->title = x.title + QStringLiteral(" \u2212 ") + y.title; // named by its recordings
    trace->secondsPerSample = seconds ? period : 0;
    trace->units = inUnits ? x.units : QString();
    // The first's scale where the difference fits 16 bits, else as fine as fits.
    const double step = std::max(inUnits ? std::abs(x.unitsPerCount) : 1.0, largest / 32767);
    // In counts, a step of 1 needs no factor and is stored as 0, meaning no units. A coarser step
    // has to be kept, or the stored counts could not be turned back into the difference.
    trace->unitsPerCount = inUnits ? step : (step == 1.0 ? 0.0 : step);
    std::vector<std::int16_t> counts;
    counts.reserve(values.size());
    for (const double v : values)
        counts.push_back(
            static_cast<std::int16_t>(std::clamp<long>(std::lround(v / step), -32768, 32767)));
    // The summary is built from the trace's samples, so they have to be in place first.
    trace->samples = Samples::own(std::move(counts));
    trace->summary = Summary(trace->samples);
    // The result starts at sample `from` of the first layer, so its time is counted from that
    // layer's offset; rounding d does not move it.
    offset = a.offset + static_cast<double>(from) * period;
    return trace;
}

} // namespace kelvane::waveform
