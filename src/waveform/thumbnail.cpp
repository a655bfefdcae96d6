/*
 * Draws an envelope of (smallest, largest) pairs on a transparent image, one vertical stroke per
 * pixel column, spanning the extremes of the pairs that column covers.
 */
#include "waveform/thumbnail.h"

#include <QPainter>

#include <algorithm>

namespace kelvane::waveform {

QImage thumbnail(const std::vector<std::pair<std::int16_t, std::int16_t>>& pairs, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (pairs.empty() || size.isEmpty())
        return image;
    // The envelope's own range, so that a quiet recording still shows its shape.
    int lo = pairs.front().first, hi = pairs.front().second;
    for (const auto& [min, max] : pairs) {
        lo = std::min<int>(lo, min);
        hi = std::max<int>(hi, max);
    }
    // At least 1, so a flat envelope does not divide by zero; it is drawn along the bottom row.
    const double span = std::max(1, hi - lo);
    const int h = size.height() - 1;
    auto y = [&](int value) { return h - static_cast<int>((value - lo) * h / span + 0.5); };
    QPainter painter(&image);
    painter.setPen(QColor(0, 90, 200));
    const int w = size.width();
    for (int x = 0; x < w; ++x) {
        const std::size_t first =
            static_cast<std::size_t>(x) * pairs.size() / static_cast<std::size_t>(w);
        // Each column takes at least one pair, so a short envelope is stretched: 3 pairs over 6
        // pixels use pairs 0, 0, 1, 1, 2, 2.
        const std::size_t last =
            std::max(first + 1,
                     static_cast<std::size_t>(x + 1) * pairs.size() / static_cast<std::size_t>(w));
        int min = pairs[first].first, max = pairs[first].second;
        for (std::size_t i = first; i < last && i < pairs.size(); ++i) {
            min = std::min<int>(min, pairs[i].first);
            max = std::max<int>(max, pairs[i].second);
        }
        painter.drawLine(x, y(max), x, y(min));
    }
    return image;
}

} // namespace kelvane::waveform
