// Several recordings in one picture: each a layer with its own colour, time
// offset and visibility, on a shared time axis and, where they agree, a shared
// axis in their units (else in counts).
#pragma once

#include "waveform/painter.h"
#include "waveform/ticks.h"
#include "waveform/trace.h"

#include <QByteArray>
#include <QRect>
#include <QSize>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace kelvane::waveform {

// The Okabe-Ito palette, which readers with any colour vision tell apart.
inline constexpr unsigned PALETTE[] = {0x0072b2, 0xe69f00, 0x009e73, 0xcc79a7,
                                       0x56b4e9, 0xd55e00, 0xf0e442, 0x000000};
inline constexpr std::size_t MAX_LAYERS = 16;
// A layer's offset lies within this either way (seconds, or samples without a period).
inline constexpr double MAX_OFFSET = 1e6;
// The difference of two traces: a colour no recording gets.
inline constexpr unsigned DIFFERENCE_RGB = 0xc00030;

struct Layer {
    std::shared_ptr<const Trace> trace;
    double offset = 0; // seconds added to the trace's times (samples without a period)
    unsigned rgb = PALETTE[0];
    bool shown = true;
    bool onTop = false; // drawn over every other, the current one too
    // In lanes, the range chosen for its lane (fitted to the view, or zoomed
    // to); none: the whole trace.
    std::optional<Range> laneRange = std::nullopt;
};

// How the layers share the axes. The picture's x positions are the first
// layer's sample positions.
struct OverlayAxes {
    bool inUnits = false; // every shown layer has the same units and a usable units per count
    QString units;
    bool inSeconds = true; // every layer has a usable period
};
OverlayAxes overlayAxes(const std::vector<Layer>& layers);

// Where `layer`'s samples lie in the picture.
LayerGeometry geometryOf(const std::vector<Layer>& layers, std::size_t index,
                         const OverlayAxes& axes);

// Every shown layer whole, with a little room above and below.
ViewRange fullView(const std::vector<Layer>& layers);

// The time axis the layers share, across a plot `width` pixels wide, and drawn
// under `plot` with its title.
AxisLabels sharedTimeLabels(const std::vector<Layer>& layers, const ViewRange& view, int width);
void drawSharedTimeAxis(QPainter& painter, const QRect& bounds, const QRect& plot,
                        const std::vector<Layer>& layers, const AxisLabels& labels,
                        const Mapping& map);

// The colour of a layer added after `layers`: the first of the palette that no
// layer has; where every one is taken, the palette goes round again.
unsigned nextColour(const std::vector<Layer>& layers);

// The indices of the layers shown, in list order.
std::vector<std::size_t> shownLayers(const std::vector<Layer>& layers);

// The vertical range of the samples of the shown layers in `view`, in the
// overlay's values, with a little room; none where no sample is in view.
std::optional<Range> fittedRange(const std::vector<Layer>& layers, const ViewRange& view);

// Where the plot goes inside `bounds`.
QRect overlayPlotArea(const QRect& bounds, const std::vector<Layer>& layers, const ViewRange& view);

// The legend (colour, file name, serial) on the title line, the axes, and the
// shown layers in list order with the current one last, on top.
void paintOverlay(QPainter& painter, const QRect& bounds, const std::vector<Layer>& layers,
                  std::size_t current, const ViewRange& view);

QByteArray renderOverlayPng(const std::vector<Layer>& layers, QSize size, QString* error = nullptr);
QByteArray renderOverlaySvg(const std::vector<Layer>& layers, QSize size, QString* error = nullptr);

// The difference of two layers, first minus second, sample by sample, aligned by
// their offsets to whole samples, over the samples both cover: in values where
// both have the same units and usable units per count, else in counts. Its
// counts are exact where the difference fits 16 bits at the first's scale.
// nullptr where the periods differ or nothing overlaps; `offset` is then the
// difference's own offset, where its first sample lies.
std::shared_ptr<const Trace> difference(const Layer& a, const Layer& b, double& offset);

} // namespace kelvane::waveform
