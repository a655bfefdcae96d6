/*
 * Turns a checked mask into limits in the trace's counts and paints them over that trace.
 * maskBandOf gathers the limits, the shift and the runs into a MaskBand. paintMaskBand then takes
 * a band index to a trace sample by adding the shift, and the trace sample to a picture x by the
 * layer's geometry and the Mapping. The runs are shaded last, over the fill and its two edges.
 */
#include "waveform/mask_band.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace kelvane::waveform {

MaskBand maskBandOf(const analysis::Mask& mask, const analysis::MaskOutcome& outcome,
                    double scale) {
    MaskBand band;
    // Dividing by the units per count gives counts: a limit of 10 at a scale of 0.5 becomes 20. A
    // scale of 0 would divide by zero, so the limits then stay as they are.
    const double s = scale != 0 ? scale : 1;
    band.low.resize(mask.low().size());
    band.high.resize(mask.high().size());
    for (std::size_t j = 0; j < band.low.size(); ++j) {
        band.low[j] = mask.low()[j] / s;
        band.high[j] = mask.high()[j] / s;
    }
    band.first = outcome.shiftSamples;
    band.runs = outcome.runs;
    return band;
}

void paintMaskBand(QPainter& p, const QRect& plot, const Mapping& map, const MaskBand& band,
                   const LayerGeometry& g) {
    const std::size_t n = band.low.size();
    if (n == 0 || plot.width() < 2)
        return;
    p.save();
    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The trace's sample position under a picture x, and the band's index there.
    const auto samplePosition = [&](double x) { return (map.position(x) - g.shift) / g.scale; };
    // With first at 5, trace sample 8 is band index 3. The result is fractional and may lie
    // outside the band, so both branches below clamp it before indexing.
    const auto bandIndex = [&](double x) {
        return samplePosition(x) - static_cast<double>(band.first);
    };
    const auto xOf = [&](double samplePosition) {
        return map.x(samplePosition * g.scale + g.shift);
    };
    const auto yOf = [&](double counts) { return map.y(counts * g.yFactor); };

    QPolygonF upper, lower;
    const double perColumn = std::abs(map.density() / g.scale);
    if (perColumn <= 1) {
        // Zoomed in: a line through each sample's edges.
        const double a = bandIndex(plot.left()), b = bandIndex(plot.right() + 1);
        const auto from =
            static_cast<std::ptrdiff_t>(std::max(0.0, std::floor(std::min(a, b)) - 1));
        // One sample beyond each side keeps the lines running to the plot's edges. For a band far
        // off either side, to falls below from and the loop adds no points.
        const auto to = static_cast<std::ptrdiff_t>(
            std::min(static_cast<double>(n) - 1, std::ceil(std::max(a, b)) + 1));
        for (std::ptrdiff_t j = from; j <= to; ++j) {
            const double x = xOf(static_cast<double>(j + band.first)) + 0.5;
            upper << QPointF(x, yOf(band.high[static_cast<std::size_t>(j)]));
            lower << QPointF(x, yOf(band.low[static_cast<std::size_t>(j)]));
        }
    } else {
        // Zoomed out: each column from the least low to the greatest high it covers.
        for (int c = plot.left(); c <= plot.right(); ++c) {
            double a = bandIndex(c - 0.5), b = bandIndex(c + 0.5);
            if (a > b)
                std::swap(a, b);
            // A column takes the indices within half a pixel of it: edges at 2.3 and 5.1 cover
            // samples 3 to 5. Where no whole index falls between them the column gets no point.
            const double first = std::max(0.0, std::ceil(a));
            const double last = std::min(static_cast<double>(n) - 1, std::floor(b));
            if (first > last)
                continue;
            double least = band.low[static_cast<std::size_t>(first)];
            double greatest = band.high[static_cast<std::size_t>(first)];
            for (auto j = static_cast<std::size_t>(first) + 1; j <= static_cast<std::size_t>(last);
                 ++j) {
                least = std::min(least, band.low[j]);
                greatest = std::max(greatest, band.high[j]);
            }
            upper << QPointF(c + 0.5, yOf(greatest));
            lower << QPointF(c + 0.5, yOf(least));
        }
    }
    if (!upper.isEmpty()) {
        QPolygonF outline = upper;
        // Going back along the lower edge closes the outline without crossing itself.
        for (auto it = lower.crbegin(); it != lower.crend(); ++it)
            outline << *it;
        QColor fill(MASK_BAND_RGB);
        fill.setAlpha(48);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPolygon(outline);
        QColor edge(MASK_BAND_RGB);
        edge.setAlpha(160);
        p.setPen(QPen(edge, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(upper);
        p.drawPolyline(lower);
    }
    // The runs outside the band, at least two pixels wide.
    QColor shade(MASK_VIOLATION_RGB);
    shade.setAlpha(70);
    for (const auto& [first, last] : band.runs) {
        // The runs count in trace samples, so band.first plays no part here. Half a sample each
        // way gives a run of one sample a width: 7 to 7 spans 6.5 to 7.5.
        double left = xOf(static_cast<double>(first) - 0.5) + 0.5;
        double right = xOf(static_cast<double>(last) + 0.5) + 0.5;
        if (left > right)
            std::swap(left, right);
        if (right < plot.left() || left > plot.right() + 1)
            continue;
        if (right - left < 2) {
            const double middle = (left + right) / 2;
            left = middle - 1;
            right = middle + 1;
        }
        p.fillRect(QRectF(QPointF(left, plot.top()), QPointF(right, plot.bottom() + 1)), shade);
    }
    p.restore();
}

} // namespace kelvane::waveform
