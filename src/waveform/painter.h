// Draws a trace into any QPainter device: the window's view, a PNG, an SVG.
#pragma once

#include "reading/labels.h"
#include "waveform/ticks.h"
#include "waveform/trace.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QSize>

#include <functional>
#include <vector>

class QPainter;

namespace kelvane::waveform {

// Where the parts of the picture go inside `bounds`: the plot, with room around
// it for the title and for each axis's labels as they are measured.
struct Layout {
    QRect plot;
    AxisLabels x, left, right;
    bool hasRight = false; // an axis in the recording's units
};
Layout layoutFor(const QRect& bounds, const Trace& trace, const ViewRange& view);
QRect plotArea(const QRect& bounds, const Trace& trace, const ViewRange& view);

// Where a trace's samples lie in a picture of several: picture position =
// sample position x scale + shift; value = counts x yFactor.
struct LayerGeometry {
    double scale = 1, shift = 0, yFactor = 1;
};

// Whether samples are drawn as pixel columns at this zoom.
bool zoomedOut(const Mapping& map, const LayerGeometry& geometry);

// Zoomed out, the pixel column each part of the trace in view fills (one pixel
// wide, joined to the column before).
std::vector<QRect> columnSpans(const QRect& plot, const Trace& trace, const ViewRange& view,
                               const Mapping& map, const LayerGeometry& geometry);

// The samples of `trace` in `colour`: zoomed out, each pixel column spans the
// smallest to the largest sample it covers; zoomed in, a line through them.
void drawSamples(QPainter& painter, const QRect& plot, const Trace& trace, const ViewRange& view,
                 const Mapping& map, const LayerGeometry& geometry, QColor colour);

// Title, grid, axes with their ticks and labels, and the trace: zoomed out, each
// pixel column spans the smallest to the largest sample it covers (so a single
// sample shows at every zoom); zoomed in, a line through the samples, with a
// marker on each when there is room.
void paint(QPainter& painter, const QRect& bounds, const Trace& trace, const ViewRange& view);

// The whole trace, with `markers` over it, as an image file of `size` pixels.
// Where it cannot be made (no memory for the image, a failed encoder) the
// result is empty and `error`, when given, says why.
QByteArray renderPng(const Trace& trace, QSize size, QString* error = nullptr,
                     const std::vector<labels::Marker>& markers = {});
QByteArray renderSvg(const Trace& trace, QSize size, QString* error = nullptr,
                     const std::vector<labels::Marker>& markers = {});

// Draws with `draw` into an image file of `size` pixels: PNG, or SVG titled
// `title`. Empty, with the reason in `error`, where it cannot be made.
using Drawing = std::function<void(QPainter&, const QRect&)>;
QByteArray renderPngWith(QSize size, const Drawing& draw, QString* error = nullptr);
QByteArray renderSvgWith(QSize size, const QString& title, const Drawing& draw,
                         QString* error = nullptr);

// Colours of the picture, for those who look for the trace in it.
inline constexpr unsigned TRACE_RGB = 0x0072b2; // the first of the palette

} // namespace kelvane::waveform
