// The drawing half of `kelvane-cli plot`, built as a module of its own and
// loaded only by that command: the other commands start without the GUI
// libraries (a third of the start-up time and memory of a run).
#pragma once

#include "reading/recording.h"

#include <QByteArray>

class QCoreApplication;

extern "C" {

// The application object that drawing needs (QGuiApplication, offscreen).
QCoreApplication* kelvane_plot_application(int& argc, char** argv);

// The picture of `recording` as PNG, or SVG when `svg`, of width x height pixels.
// Where it cannot be made (no memory for it, the encoder failed), `image` is
// empty and `error` says why.
void kelvane_plot_render(const kelvane::Recording& recording, int width, int height, bool svg,
                         QByteArray& image, QString& error);
}

namespace kelvane::cli {

using PlotApplication = decltype(&kelvane_plot_application);
using PlotRender = decltype(&kelvane_plot_render);

} // namespace kelvane::cli
