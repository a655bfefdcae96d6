// The waveform window's files: sessions saved and opened again, the picture
// exported as shown, and the measured span exported as the command line's
// export and convert write it.
#include "window/waveform/waveform_window.h"

#include "conversion/wav_conversion.h"
#include "export/recording_export.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "reading/messages.h"
#include "waveform/painter.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QFileInfo>
#include <QPainter>

namespace kelvane {

void WaveformWindow::makeFileActions() {
    const auto make = [this](const QString& text, const QKeySequence& key, auto run) {
        auto* action = new QAction(text, this);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setShortcutVisibleInContextMenu(true);
        connect(action, &QAction::triggered, this, run);
        addAction(action);
        return action;
    };
    openSessionAction =
        make(QStringLiteral("Open Session..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
             [this] { chooseSessionToOpen(); });
    saveSessionAction =
        make(QStringLiteral("Save Session..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
             [this] { chooseSessionToSave(); });
    exportPng = make(QStringLiteral("Export View as PNG..."), {},
                     [this] { chooseViewExport(ViewFormat::Png); });
    exportSvg = make(QStringLiteral("Export View as SVG..."), {},
                     [this] { chooseViewExport(ViewFormat::Svg); });
    exportCsv = make(QStringLiteral("Export Span as CSV..."), {},
                     [this] { chooseSpanExport(SpanFormat::Csv); });
    exportWav = make(QStringLiteral("Export Span as WAV..."), {},
                     [this] { chooseSpanExport(SpanFormat::Wav); });
    for (QAction* action : {exportCsv, exportWav})
        action->setStatusTip(QStringLiteral("The samples from cursor A to B, or those in view"));
}

// ---- sessions ----

session::Session WaveformWindow::currentSession() const {
    session::Session s;
    std::vector<std::size_t> entry(layers_.size(), 0); // each layer's recording
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        if (differenceLayer_ && i == *differenceLayer_)
            continue;
        const waveform::Layer& layer = layers_[i];
        entry[i] = s.recordings.size();
        s.recordings.push_back({QFileInfo(layer.trace->path).absoluteFilePath(), layer.offset,
                                layer.shown, layer.rgb,
                                static_cast<unsigned>(layer.trace->channel)});
    }
    if (differenceLayer_)
        s.difference = session::Difference{entry[differenceOf_.first], entry[differenceOf_.second],
                                           layers_[*differenceLayer_].shown};
    const bool onDifference = differenceLayer_ && current_ == *differenceLayer_;
    s.current = onDifference ? s.recordings.size() : entry.empty() ? 0 : entry[current_];
    if (!layers_.empty())
        s.view = canvas->view();
    s.cursorA = canvas->cursors().a;
    s.cursorB = canvas->cursors().b;
    s.lanes = lanes();
    s.panel = showPanel->isChecked();
    s.spectrum.shown = showSpectrum->isChecked();
    s.spectrum.window = analysis::windowName(
        static_cast<analysis::WindowKind>(spectrum->windowBox->currentData().toInt()));
    s.spectrum.segment = static_cast<std::size_t>(spectrum->sizeBox->currentData().toULongLong());
    s.spectrum.decibels = spectrum->scaleBox->currentIndex() == 0;
    s.spectrum.logFrequency = spectrum->axisBox->currentIndex() == 1;
    s.spectrum.spectrogram = spectrum->modeBox->currentIndex() == 1;
    return s;
}

std::optional<QString> WaveformWindow::saveSession(const QString& name) const {
    if (layers_.empty())
        return messages::cannotWrite(name, QStringLiteral("the window shows no recording"));
    if (const auto failure =
            platform::writeWholeFile(name, session::toJson(currentSession(), name)))
        return messages::cannotWrite(name, failure->reason);
    return std::nullopt;
}

namespace {

// The first reasons, a line each; a dialog taller than the screen helps nobody.
QString firstLines(const QStringList& failures) {
    constexpr qsizetype SHOWN = 20;
    QStringList lines = failures.mid(0, SHOWN);
    if (failures.size() > SHOWN)
        lines << QStringLiteral("and %1 more").arg(failures.size() - SHOWN);
    return lines.join(u'\n');
}

} // namespace

std::optional<QString> WaveformWindow::openSession(const QString& name) {
    QString why;
    const auto s = session::readFile(name, why);
    if (!s)
        return why;
    session::Opened opened = session::openRecordings(*s);
    if (opened.layers.empty())
        return QStringLiteral("%1: none of its recordings could be read\n%2")
            .arg(name, firstLines(opened.failures));

    stopPlaying();
    ++batch_; // measured once, at the end
    // The pane's settings first: the layers' change computes its spectrum.
    const session::Spectrum& pane = s->spectrum;
    if (const auto kind = analysis::windowNamed(pane.window))
        if (const int at = spectrum->windowBox->findData(static_cast<int>(*kind)); at >= 0)
            spectrum->windowBox->setCurrentIndex(at);
    if (const int at = spectrum->sizeBox->findData(static_cast<qulonglong>(pane.segment)); at >= 0)
        spectrum->sizeBox->setCurrentIndex(at);
    spectrum->scaleBox->setCurrentIndex(pane.decibels ? 0 : 1);
    spectrum->axisBox->setCurrentIndex(pane.logFrequency ? 1 : 0);
    spectrum->modeBox->setCurrentIndex(pane.spectrogram ? 1 : 0);

    canvas->clearCursors();
    QString notes; // what the session could not bring back, said with its opening
    layers_ = std::move(opened.layers);
    readLayers_ = 1; // a read replaces the first trace
    differenceLayer_.reset();
    if (const auto& d = s->difference) {
        const auto first = opened.layerOf[d->first], second = opened.layerOf[d->second];
        if (first && second && layers_.size() < waveform::MAX_LAYERS) {
            differenceOf_ = {*first, *second};
            differenceLayer_ = layers_.size();
            layers_.push_back({nullptr, 0, waveform::DIFFERENCE_RGB, d->shown});
            layers_.back().onTop = true;
            refreshDifference();   // gone again where the two do not overlap
            if (!differenceLayer_) // its reason is said with the session's opening
                notes += QStringLiteral("; ") +
                         whyNoDifference(layers_[*first], layers_[*second]).value_or(QString()) +
                         QStringLiteral(": the difference was removed");
        }
    }
    // The saved view is in the positions and counts of the picture it was saved from: with a
    // trace left out, it would stretch another's, so the whole traces are shown instead.
    const bool sameTraces = opened.failures.isEmpty() && (!s->difference || differenceLayer_);
    if (s->view && !sameTraces)
        notes += QStringLiteral("; the whole traces are shown");
    std::optional<std::size_t> current;
    if (s->current < opened.layerOf.size())
        current = opened.layerOf[s->current];
    else if (differenceLayer_)
        current = differenceLayer_;
    current_ = current.value_or(0);
    legend->show(layers_, current_);
    layersChanged(WaveformCanvas::Change::Whole);
    setLanes(s->lanes);
    if (s->view && sameTraces)
        canvas->setView(*s->view); // a vertical range of none keeps the window's
    if (current) {                 // the cursors are on the samples of the trace they were on
        canvas->placeCursor(WaveformCanvas::Cursor::A, s->cursorA);
        canvas->placeCursor(WaveformCanvas::Cursor::B, s->cursorB);
    }
    showPanel->setChecked(s->panel);
    showSpectrum->setChecked(pane.shown);
    --batch_;
    batchDirty_ = false;
    updatePanel();

    if (opened.leftOut > 0) {
        const QString text = QStringLiteral("%1: left out, as they could not be read:\n%2")
                                 .arg(name, firstLines(opened.failures));
        say(QStringLiteral("Session %1 opened; %2 of its recordings could not be read")
                .arg(QFileInfo(name).fileName())
                .arg(opened.leftOut) +
            notes);
        if (dialogs_)
            dialogs_->showError(this, text);
    } else {
        say(QStringLiteral("Session %1 opened").arg(QFileInfo(name).fileName()) + notes);
    }
    return std::nullopt;
}

void WaveformWindow::chooseSessionToOpen() {
    if (!dialogs_)
        return;
    platform::FileDialogOptions options;
    options.kind = platform::FileDialogKind::Open;
    options.title = QStringLiteral("Open Session");
    options.filter = QStringLiteral("Kelvane sessions|*.kelvane||All files|*");
    if (!layers_.empty())
        options.initialDir = QFileInfo(layers_.front().trace->path).absolutePath();
    const auto name = dialogs_->chooseFile(this, options);
    if (!name || name->isEmpty())
        return;
    if (const auto failure = openSession(*name))
        dialogs_->showError(this, *failure);
}

void WaveformWindow::chooseSessionToSave() {
    if (!dialogs_ || layers_.empty())
        return;
    const QFileInfo first(layers_.front().trace->path);
    platform::FileDialogOptions options;
    options.kind = platform::FileDialogKind::Save;
    options.title = QStringLiteral("Save Session");
    options.filter = QStringLiteral("Kelvane sessions|*.kelvane");
    options.defaultExt = QStringLiteral(".kelvane");
    options.fileName = first.completeBaseName() + QStringLiteral(".kelvane");
    options.initialDir = first.absolutePath();
    const auto name = platform::chooseFileToWrite(*dialogs_, this, options, openPaths());
    if (!name || name->isEmpty())
        return;
    if (const auto failure = saveSession(*name))
        dialogs_->showError(this, *failure);
    else
        say(QStringLiteral("Session saved to %1").arg(*name));
}

// ---- exports ----

QStringList WaveformWindow::openPaths() const {
    QStringList paths;
    for (const waveform::Layer& layer : layers_)
        if (!layer.trace->path.isEmpty())
            paths << layer.trace->path;
    return paths;
}

std::optional<QString> WaveformWindow::exportView(const QString& name, ViewFormat format) const {
    if (layers_.empty())
        return messages::cannotWrite(name, QStringLiteral("the window shows no recording"));
    summariseAll(); // the picture whole
    QByteArray bytes;
    if (format == ViewFormat::Png) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!canvas->grab().toImage().save(&buffer, "PNG"))
            return messages::cannotWrite(name, QStringLiteral("the image could not be made"));
    } else { // a drawing, made as the command line's plot makes its own
        QString why;
        bytes = waveform::renderSvgWith(
            canvas->size(), windowTitle(),
            [this](QPainter& painter, const QRect&) { canvas->render(&painter); }, &why);
        if (bytes.isEmpty())
            return messages::cannotWrite(name, why);
    }
    if (const auto failure = platform::writeWholeFile(name, bytes))
        return messages::cannotWrite(name, failure->reason);
    return std::nullopt;
}

std::optional<QString> WaveformWindow::exportSpan(const QString& name, SpanFormat format) const {
    const auto trace = canvas->sharedTrace();
    const auto span = measuredSpan();
    if (!trace)
        return messages::cannotWrite(name, QStringLiteral("there are no samples to export"));
    if (!span)
        return messages::cannotWrite(name, QStringLiteral("there are no samples in view"));
    if (trace->kind == FileKind::None)
        return messages::cannotWrite(
            name, QStringLiteral("the difference is no recording; export its two recordings"));
    const Recording recording = trace->recording();
    QByteArray bytes;
    if (format == SpanFormat::Csv) {
        bytes = exporting::csv(recording, span->first, span->last);
    } else {
        QString why;
        const int scale = multiplier ? multiplier() : conversion::DEFAULT_MULTIPLIER;
        const auto image = conversion::spanWav(recording, span->first, span->last, scale, why);
        if (!image)
            return messages::cannotWrite(name, why);
        bytes = image->bytes;
    }
    if (const auto failure = platform::writeWholeFile(name, bytes))
        return messages::cannotWrite(name, failure->reason);
    return std::nullopt;
}

void WaveformWindow::chooseViewExport(ViewFormat format) {
    if (!dialogs_ || layers_.empty())
        return;
    const bool png = format == ViewFormat::Png;
    const QString ext = png ? QStringLiteral(".png") : QStringLiteral(".svg");
    const QFileInfo trace(canvas->trace()->path);
    platform::FileDialogOptions options;
    options.kind = platform::FileDialogKind::Save;
    options.title =
        png ? QStringLiteral("Export View as PNG") : QStringLiteral("Export View as SVG");
    options.filter =
        png ? QStringLiteral("PNG images|*.png") : QStringLiteral("SVG drawings|*.svg");
    options.defaultExt = ext;
    options.fileName = trace.completeBaseName() + ext;
    options.initialDir = trace.absolutePath();
    const auto name = platform::chooseFileToWrite(*dialogs_, this, options, openPaths());
    if (!name || name->isEmpty())
        return;
    if (const auto failure = exportView(*name, format))
        dialogs_->showError(this, *failure);
    else
        say(QStringLiteral("View exported to %1").arg(*name));
}

void WaveformWindow::chooseSpanExport(SpanFormat format) {
    if (!dialogs_ || !canvas->trace())
        return;
    const bool csv = format == SpanFormat::Csv;
    const QString ext = csv ? QStringLiteral(".csv") : QStringLiteral(".wav");
    const QFileInfo trace(canvas->trace()->path);
    platform::FileDialogOptions options;
    options.kind = platform::FileDialogKind::Save;
    options.title =
        csv ? QStringLiteral("Export Span as CSV") : QStringLiteral("Export Span as WAV");
    options.filter = csv ? QStringLiteral("CSV files|*.csv") : QStringLiteral("WAV files|*.wav");
    options.defaultExt = ext;
    options.fileName = trace.completeBaseName() + QStringLiteral(".span") + ext;
    options.initialDir = trace.absolutePath();
    const auto name = platform::chooseFileToWrite(*dialogs_, this, options, openPaths());
    if (!name || name->isEmpty())
        return;
    if (const auto failure = exportSpan(*name, format))
        dialogs_->showError(this, *failure);
    else
        say(QStringLiteral("Span exported to %1").arg(*name));
}

} // namespace kelvane
