#include "cli/plot_module.h"

#include "waveform/painter.h"

#include <QGuiApplication>

#include <cerrno>
#include <cstring>
#include <new>

extern "C" {

Q_DECL_EXPORT QCoreApplication* kelvane_plot_application(int& argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen"); // no display is used
    return new QGuiApplication(argc, argv);
}

Q_DECL_EXPORT void kelvane_plot_render(const kelvane::Recording& recording, int width, int height,
                                       bool svg, QByteArray& image, QString& error) {
    try {
        const kelvane::waveform::Trace trace = kelvane::waveform::Trace::of(recording);
        image = svg ? kelvane::waveform::renderSvg(trace, {width, height}, &error)
                    : kelvane::waveform::renderPng(trace, {width, height}, &error);
    } catch (const std::bad_alloc&) {
        image.clear();
        error = QString::fromLocal8Bit(std::strerror(ENOMEM));
    }
}
}
