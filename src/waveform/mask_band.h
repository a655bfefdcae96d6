// A mask's band over the trace it checked: the reference's band (a value and
// a time tolerance wide) where the trace's samples were tested against it,
// moved by the alignment's shift, and the runs of samples outside it shaded.
#pragma once

#include "analysis/check.h"
#include "waveform/painter.h"
#include "waveform/trace.h"

#include <QRect>

#include <cstddef>
#include <utility>
#include <vector>

class QPainter;

namespace kelvane::waveform {

inline constexpr unsigned MASK_BAND_RGB = 0x009e73;      // bluish green
inline constexpr unsigned MASK_VIOLATION_RGB = 0xc00030; // crimson

struct MaskBand {
    // Sample j of the reference's band, in the checked trace's counts.
    std::vector<double> low, high;
    // The checked trace's sample that meets the reference's first: the shift.
    std::ptrdiff_t first = 0;
    // The runs of the trace's samples outside the band: [first, last].
    std::vector<std::pair<std::size_t, std::size_t>> runs;
};

// The band of `mask` as `outcome` tested a trace whose values are its counts
// times `scale` (its units per count; 1 where it has none).
MaskBand maskBandOf(const analysis::Mask& mask, const analysis::MaskOutcome& outcome, double scale);

// Draws the band over `plot` (a translucent fill, each pixel column from the
// least to the greatest of the band's samples it covers) and the runs outside
// it; `geometry` places the trace in a picture of several.
void paintMaskBand(QPainter& painter, const QRect& plot, const Mapping& map, const MaskBand& band,
                   const LayerGeometry& geometry = {});

} // namespace kelvane::waveform
