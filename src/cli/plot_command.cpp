#include "cli/commands.h"

#include "cli/plot_module.h"
#include "platform/file_names.h"
#include "reading/labels.h"
#include "reading/messages.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QRegularExpression>
#include <QSize>

#include <climits>
#include <unistd.h>

namespace kelvane::cli {

namespace {

constexpr int MIN_SIDE = 64;
constexpr int MAX_SIDE = 16384;

// The folder of this program, from the system (there is no application object yet).
QString programFolder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return QStringLiteral(".");
    const QString program = QString::fromLocal8Bit(path, length);
    return program.left(program.lastIndexOf(u'/'));
}

enum class ImageFormat { ByName, Png, Svg };

class Plot final : public OutputCommand {
public:
    Plot(QSize size, ImageFormat format, PlotApplication application, PlotRender render)
        : size_(size), format_(format), application_(application), render_(render) {}
    std::unique_ptr<QCoreApplication> application(int& argc, char** argv) const override {
        return std::unique_ptr<QCoreApplication>(application_(argc, argv));
    }
    Product make(const Recording& recording, const QString& output) const override {
        Product product;
        const bool svg = format_ == ImageFormat::Svg ||
                         (format_ == ImageFormat::ByName &&
                          output.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive));
        // The markers of the recording's label file over the trace.
        const QString labelName = labels::labelFileName(recording.name);
        QString error;
        auto markers = labels::read(labelName, error);
        if (!markers) {
            product.warnings.push_back(platform::displayText(error));
            markers.emplace();
        }
        for (const labels::BrokenLine& line : markers->broken)
            product.warnings.push_back(
                platform::displayText(labels::brokenLineMessage(labelName, line)));
        error.clear();
        render_(recording, markers->markers, size_.width(), size_.height(), svg, product.bytes,
                error);
        if (product.bytes.isEmpty())
            product.error = messages::cannotWrite(output, error);
        return product;
    }
    QString extension() const override {
        return format_ == ImageFormat::Svg ? QStringLiteral(".svg") : QStringLiteral(".png");
    }
    bool binary() const override { return format_ != ImageFormat::Svg; }

private:
    QSize size_;
    ImageFormat format_;
    PlotApplication application_;
    PlotRender render_;
};

} // namespace

const PictureModule* pictureModule(QString& why) {
    static PictureModule module;
    static QString failure;
    static const bool loaded = [] {
        // Beside the program in a build, in its library folder once installed.
        const QString folder = programFolder();
        QLibrary library(folder + QStringLiteral("/libkelvane-plot.so"));
        if (!library.load()) {
            library.setFileName(folder + QStringLiteral("/" KELVANE_PLOT_MODULE));
            if (!library.load()) {
                failure = QStringLiteral("cannot draw: ") + library.errorString();
                return false;
            }
        }
        module.application =
            reinterpret_cast<PlotApplication>(library.resolve("kelvane_plot_application"));
        module.plot = reinterpret_cast<PlotRender>(library.resolve("kelvane_plot_render"));
        module.spectrum =
            reinterpret_cast<SpectrumRender>(library.resolve("kelvane_spectrum_render"));
        module.report =
            reinterpret_cast<decltype(&kelvane_report)>(library.resolve("kelvane_report"));
        module.overlay = reinterpret_cast<decltype(&kelvane_overlay_render)>(
            library.resolve("kelvane_overlay_render"));
        module.play = reinterpret_cast<decltype(&kelvane_play)>(library.resolve("kelvane_play"));
        if (!module.application || !module.plot || !module.spectrum || !module.report ||
            !module.overlay || !module.play) {
            failure = QStringLiteral("cannot draw: ") + library.errorString();
            return false;
        }
        return true;
    }();
    if (!loaded)
        why = failure;
    return loaded ? &module : nullptr;
}

std::unique_ptr<OutputCommand> plotCommand(const QString& size, const QString& format,
                                           QString& why) {
    ImageFormat imageFormat = ImageFormat::ByName;
    if (format == QLatin1String("png")) {
        imageFormat = ImageFormat::Png;
    } else if (format == QLatin1String("svg")) {
        imageFormat = ImageFormat::Svg;
    } else if (!format.isNull()) {
        why = QStringLiteral("--format takes png or svg with plot");
        return nullptr;
    }
    QSize pixels(1200, 400);
    if (!size.isNull()) {
        static const QRegularExpression form(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
        const QRegularExpressionMatch match = form.match(size);
        pixels = match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt())
                                  : QSize();
        if (pixels.width() < MIN_SIDE || pixels.height() < MIN_SIDE || pixels.width() > MAX_SIDE ||
            pixels.height() > MAX_SIDE) {
            why = QStringLiteral("--size takes WxH, each from %1 to %2 pixels")
                      .arg(MIN_SIDE)
                      .arg(MAX_SIDE);
            return nullptr;
        }
    }
    const PictureModule* module = pictureModule(why);
    if (!module)
        return nullptr;
    return std::make_unique<Plot>(pixels, imageFormat, module->application, module->plot);
}

} // namespace kelvane::cli
