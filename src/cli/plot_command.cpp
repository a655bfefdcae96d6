#include "cli/commands.h"

#include "waveform/painter.h"

#include <QRegularExpression>

namespace kelvane::cli {

namespace {

constexpr int MIN_SIDE = 64;
constexpr int MAX_SIDE = 16384;

class Plot final : public OutputCommand {
public:
    explicit Plot(QSize size) : size_(size) {}
    bool accepts(const Recording& recording) const override {
        return recording.ok && recording.kind != FileKind::None;
    }
    Product make(const Recording& recording, const QString& output) const override {
        const waveform::Trace trace = waveform::Trace::of(recording);
        const bool svg = output.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
        return {svg ? waveform::renderSvg(trace, size_) : waveform::renderPng(trace, size_),
                {},
                std::nullopt};
    }
    QString extension() const override { return QStringLiteral(".png"); }
    bool writesToStdout() const override { return false; }

private:
    QSize size_;
};

} // namespace

std::unique_ptr<OutputCommand> plotCommand(const QString& size, QString& why) {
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
    return std::make_unique<Plot>(pixels);
}

} // namespace kelvane::cli
