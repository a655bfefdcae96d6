// The drawing half of `kelvane-cli plot`, built as a module of its own and
// loaded only by that command: the other commands start without the GUI
// libraries (a third of the start-up time and memory of a run).
#pragma once

#include "analysis/filters.h"
#include "analysis/span_request.h"
#include "analysis/spectrum.h"
#include "reading/labels.h"
#include "reading/recording.h"
#include "report/report_file.h"

#include <QByteArray>

#include <functional>
#include <string>
#include <vector>

class QCoreApplication;

extern "C" {

// The application object that drawing needs (QGuiApplication, offscreen).
QCoreApplication* kelvane_plot_application(int& argc, char** argv);

// The picture of `recording` with `markers` as PNG, or SVG when `svg`, of width
// x height pixels. Where it cannot be made (no memory for it, the encoder
// failed), `image` is empty and `error` says why.
void kelvane_plot_render(const kelvane::Recording& recording,
                         const std::vector<kelvane::labels::Marker>& markers, int width, int height,
                         bool svg, QByteArray& image, QString& error);
}

// What a spectrum picture shows, as the module takes it.
struct KelvaneSpectrumPicture {
    const kelvane::analysis::Spectrum* spectrum = nullptr;       // or
    const kelvane::analysis::Spectrogram* spectrogram = nullptr; // this
    QString title;
    double unitsPerCount = 0;
    QString units;
    int width = 1200, height = 400;
    bool svg = false;
};

extern "C" {
// The picture of a spectrum or a spectrogram as PNG or SVG; empty with `error`
// set where it cannot be made.
void kelvane_spectrum_render(const KelvaneSpectrumPicture& picture, QByteArray& image,
                             QString& error);
}

namespace kelvane::platform {
class InputNames;
}

// A report of recordings, as kelvane-cli report asks for it.
using KelvaneReportRequest = kelvane::report::FileRequest;

// What kelvane-cli play asks for.
struct KelvanePlayRequest {
    QString file;
    double speed = 1;
    const kelvane::analysis::SpanRequest* span = nullptr;
    int multiplier = 32;
    int channel = 1; // from 1
    std::function<void(const std::string&)> err;
    std::vector<kelvane::analysis::FilterStep> filters = {}; // run over the recording first
};

extern "C" {
// Plays the file to the default output until its end or Ctrl-C; returns the
// exit status (130 after Ctrl-C).
int kelvane_play(const KelvanePlayRequest& request);

// Writes the report; returns the exit status.
int kelvane_report(const KelvaneReportRequest& request);

// Several recordings in one picture, each moved by its offset (seconds), with
// the legend; PNG or SVG of width x height pixels.
void kelvane_overlay_render(const std::vector<kelvane::Recording>& recordings,
                            const std::vector<double>& offsets, int width, int height, bool svg,
                            QByteArray& image, QString& error);
}

namespace kelvane::cli {

using PlotApplication = decltype(&kelvane_plot_application);
using PlotRender = decltype(&kelvane_plot_render);
using SpectrumRender = decltype(&kelvane_spectrum_render);

// The drawing module, loaded once: its functions, or nullptr with the reason
// in `why`.
struct PictureModule {
    PlotApplication application = nullptr;
    PlotRender plot = nullptr;
    SpectrumRender spectrum = nullptr;
    decltype(&kelvane_report) report = nullptr;
    decltype(&kelvane_overlay_render) overlay = nullptr;
    decltype(&kelvane_play) play = nullptr;
};
const PictureModule* pictureModule(QString& why);

} // namespace kelvane::cli
