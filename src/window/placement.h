// Where a window opens: where it was designed to, unless that would put part of
// it off the screen.
#pragma once

#include <QPoint>
#include <QRect>

#include <algorithm>

class QWidget;

namespace kelvane {

// The top-left corner for `window` inside `available`: its own when it fits,
// else moved just enough to fit, and to the area's top-left corner along an
// axis where the window is larger than the area. The size never changes.
inline QPoint placeWithin(const QRect& window, const QRect& available) {
    auto axis = [](int start, int length, int areaStart, int areaLength) {
        if (length > areaLength)
            return areaStart;
        return std::clamp(start, areaStart, areaStart + areaLength - length);
    };
    return {axis(window.left(), window.width(), available.left(), available.width()),
            axis(window.top(), window.height(), available.top(), available.height())};
}

// Keeps `window`'s frame (title bar and borders included) inside the available
// area of its screen when it first opens, once the window manager has told the
// frame's size; `mayShrink` lets a window larger than the area shrink to fit.
// Later moves are the user's.
void keepFrameOnScreen(QWidget* window, bool mayShrink);

} // namespace kelvane
