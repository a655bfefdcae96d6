// Measurement cursors over a picture: two sample positions, A and B, drawn as
// vertical lines with their labels and the span between them lightly shaded.
#pragma once

#include "waveform/trace.h"

#include <QRect>
#include <QRectF>

#include <optional>

class QFontMetrics;
class QPainter;

namespace kelvane::waveform {

struct Cursors {
    std::optional<std::size_t> a, b; // sample indices
    bool both() const { return a && b; }
    friend bool operator==(const Cursors&, const Cursors&) = default;
};

inline constexpr unsigned CURSOR_A_RGB = 0xd55e00; // vermilion
inline constexpr unsigned CURSOR_B_RGB = 0x009e73; // bluish green

// The x of a sample's line, as a Mapping gives it (the column it is drawn in
// is the nearest); `scale` and `shift` place the trace's positions in a
// picture of several.
double cursorX(const Mapping& map, std::size_t index, double scale = 1, double shift = 0);

// Where the tag with a cursor's `name` goes: at the top of its line, kept
// inside the plot, and under the `other` tag where it would meet it. None
// without the cursor, or with its line out of view.
std::optional<QRectF> cursorTag(const QRect& plot, const Mapping& map,
                                std::optional<std::size_t> index, const QString& name,
                                const QFontMetrics& metrics, double scale = 1, double shift = 0,
                                const std::optional<QRectF>& other = {});

// The rectangle being dragged to zoom to: a translucent fill with an outline
// that stands out over any trace.
void paintZoomRectangle(QPainter& painter, const QRect& chosen);

// Draws `cursors` over the plot `plot` mapped by `map`: their tags inside it,
// B's under A's where they would meet.
void paintCursors(QPainter& painter, const QRect& plot, const Mapping& map, const Cursors& cursors,
                  double scale = 1, double shift = 0);

} // namespace kelvane::waveform
