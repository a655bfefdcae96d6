// Markers over a picture of a recording: a flag for each point (a line with
// its text in a tag at the top of the plot), a shaded band for each span with
// its text at the band's top. Tags that would overlap go to the next row down;
// where no row is free the tag is left out and the line or band stays, so that
// crowded markers stay readable.
#pragma once

#include "reading/labels.h"
#include "waveform/trace.h"

#include <QFontMetrics>
#include <QRectF>

#include <optional>
#include <vector>

class QPainter;

namespace kelvane::waveform {

inline constexpr unsigned MARKER_RGB = 0xcc79a7; // reddish purple

// The picture position (x in sample positions) of a time in seconds: that of
// the sample at that time, where the cursors are drawn.
inline double markerPosition(double seconds, double secondsPerSample) {
    return seconds / secondsPerSample;
}

// Where one marker is drawn.
struct MarkerShape {
    std::size_t index = 0;      // into the markers
    double left = 0, right = 0; // pixels; equal for a point
    std::optional<QRectF> tag;  // where its text goes; none when there is no room
    QString text;               // as drawn (elided to the tag)
};

// The shapes of the markers inside `plot`, drawn with `metrics`; markers out of
// view are left out. `scale` and `shift` place the trace's positions in a
// picture of several. None without a usable period.
std::vector<MarkerShape> markerShapes(const QRect& plot, const Mapping& map,
                                      const std::vector<labels::Marker>& markers,
                                      double secondsPerSample, const QFontMetrics& metrics,
                                      double scale = 1, double shift = 0);

// Draws the markers; `current`, when given, is drawn stronger.
void paintMarkers(QPainter& painter, const QRect& plot, const Mapping& map,
                  const std::vector<labels::Marker>& markers, double secondsPerSample,
                  std::optional<std::size_t> current = {}, double scale = 1, double shift = 0);

} // namespace kelvane::waveform
