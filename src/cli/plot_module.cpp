/*
 * Draws recordings, spectra and overlays into a QByteArray through C-linkage entry points. The
 * caller makes the application object first, then calls a render function, which turns its input
 * into what kelvane::waveform draws and passes the bytes and the error text back through the two
 * reference parameters. A std::bad_alloc during the drawing is turned into the same form as other
 * failures: an empty image with the system's text for ENOMEM.
 */
#include "cli/plot_module.h"

#include "waveform/overlay.h"
#include "waveform/painter.h"
#include "waveform/spectrum_painter.h"

#include <QGuiApplication>

#include <cerrno>
#include <cstring>
#include <new>

extern "C" {

// Qt picks its platform plugin while QGuiApplication is constructed, so the variable has to be set
// before. The object keeps using argc and argv, which must outlive it; the caller owns it and
// deletes it.
Q_DECL_EXPORT QCoreApplication* kelvane_plot_application(int& argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen"); // no display is used
    return new QGuiApplication(argc, argv);
}

Q_DECL_EXPORT void kelvane_plot_render(const kelvane::Recording& recording,
                                       const std::vector<kelvane::labels::Marker>& markers,
                                       int width, int height, bool svg, QByteArray& image,
                                       QString& error) {
    try {
        const kelvane::waveform::Trace trace = kelvane::waveform::Trace::of(recording);
        image = svg ? kelvane::waveform::renderSvg(trace, {width, height}, &error, markers)
                    : kelvane::waveform::renderPng(trace, {width, height}, &error, markers);
    } catch (const std::bad_alloc&) {
        image.clear();
        error = QString::fromLocal8Bit(std::strerror(ENOMEM));
    }
}

Q_DECL_EXPORT void kelvane_spectrum_render(const KelvaneSpectrumPicture& picture, QByteArray& image,
                                           QString& error) {
    using namespace kelvane::waveform;
    const QSize size(picture.width, picture.height);
    try {
        // A set spectrogram wins. Without one, spectrum is dereferenced and must not be null.
        if (picture.spectrogram) {
            image = picture.svg
                        ? renderSpectrogramSvg(*picture.spectrogram, picture.title, size, &error)
                        : renderSpectrogramPng(*picture.spectrogram, picture.title, size, &error);
            return;
        }
        SpectrumPicture look;
        look.title = picture.title;
        look.unitsPerCount = picture.unitsPerCount;
        look.units = picture.units;
        image = picture.svg ? renderSpectrumSvg(*picture.spectrum, look, size, &error)
                            : renderSpectrumPng(*picture.spectrum, look, size, &error);
    } catch (const std::bad_alloc&) {
        image.clear();
        error = QString::fromLocal8Bit(std::strerror(ENOMEM));
    }
}

Q_DECL_EXPORT void kelvane_overlay_render(const std::vector<kelvane::Recording>& recordings,
                                          const std::vector<double>& offsets, int width, int height,
                                          bool svg, QByteArray& image, QString& error) {
    using namespace kelvane::waveform;
    try {
        std::vector<Layer> layers;
        // A recording past the end of offsets stays unmoved. Colours repeat after the last palette
        // entry: with n entries, layer n takes entry 0 again.
        for (std::size_t i = 0; i < recordings.size(); ++i)
            layers.push_back({std::make_shared<const Trace>(Trace::of(recordings[i])),
                              i < offsets.size() ? offsets[i] : 0.0,
                              PALETTE[i % std::size(PALETTE)], true});
        image = svg ? renderOverlaySvg(layers, {width, height}, &error)
                    : renderOverlayPng(layers, {width, height}, &error);
    } catch (const std::bad_alloc&) {
        image.clear();
        error = QString::fromLocal8Bit(std::strerror(ENOMEM));
    }
}
}
