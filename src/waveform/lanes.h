// Several recordings stacked: one lane for each shown layer, top to bottom in
// list order, each with its own vertical axis in its recording's units (else
// in counts) and its own range, over the time axis they share at the bottom.
#pragma once

#include "waveform/overlay.h"
#include "waveform/ticks.h"
#include "waveform/trace.h"

#include <QRect>

#include <optional>
#include <vector>

class QPainter;

namespace kelvane::waveform {

// One lane: where it lies and how its values run.
struct Lane {
    std::size_t layer = 0; // into the layers
    QRect plot;
    Range range;       // the vertical range, in the lane's values
    double factor = 1; // values a count: the units per count, or 1 for counts
    QString quantity;  // the title of its values: the unit its labels carry, else "counts"
    // Its ticks and their labels, as many as its height holds apart; one
    // whose label would meet a label of the lane above is left out.
    AxisLabels y;
};

struct LanesLayout {
    std::vector<Lane> lanes;
    QRect area; // from the first lane's top to the last lane's bottom, as wide as each
    AxisLabels x;
};

// The values a count of `trace` stands for in a lane: its units per count where
// it has a usable one, else 1 (the lane is in counts).
double laneFactor(const Trace& trace);

// A lane's range by itself: the whole trace with a little room above and below.
Range wholeRange(const Trace& trace);

// The range of the samples of `layer` in the picture's `view`, with a little
// room; the whole trace's where none is in view.
Range fittedLaneRange(const std::vector<Layer>& layers, std::size_t layer, const ViewRange& view);

// Where the lanes go inside `bounds`, the view's time range across each.
LanesLayout lanesLayout(const QRect& bounds, const std::vector<Layer>& layers,
                        const ViewRange& view);

// The mapping of a lane's plot: the view's time range, the lane's values.
Mapping laneMapping(const Lane& lane, const ViewRange& view);

// The lane whose plot holds the row `y`; none between lanes and outside them.
std::optional<std::size_t> laneAt(const LanesLayout& layout, int y);

// Each lane with its name, axis and samples; the current layer's lane framed in
// its colour. The picture's background first.
void paintLanes(QPainter& painter, const QRect& bounds, const std::vector<Layer>& layers,
                std::size_t current, const ViewRange& view);

} // namespace kelvane::waveform
