// A recording's thumbnail, drawn from the envelope its catalogue row keeps
// (min, max pairs): the file itself is never read.
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <utility>
#include <vector>

namespace kelvane::waveform {

// The envelope's pairs drawn into an image of `size`, full scale of int16
// between its top and bottom edges, on a transparent ground.
QImage thumbnail(const std::vector<std::pair<std::int16_t, std::int16_t>>& pairs, QSize size);

} // namespace kelvane::waveform
