// The waveform window's files: sessions saved and opened again, the picture
// exported as shown, and the measured span exported as the command line's
// export and convert write it.
#include "window/waveform/waveform_window.h"

#include "analysis/expression.h"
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
    // The action is added to the window itself, so its shortcut works without a menu being open.
    // An empty key leaves the action without a shortcut.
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
    // Each layer's number in the session: the recordings first, then the
    // derived traces, in the window's order; none for one that cannot be saved.
    std::vector<std::optional<std::size_t>> entry(layers_.size());
    // The difference is kept out of both passes, as it is saved by the numbers of its two traces
    // and not as an entry of its own.
    const auto isDifference = [this](std::size_t i) {
        return differenceLayer_ && i == *differenceLayer_;
    };
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        const waveform::Layer& layer = layers_[i];
        if (isDifference(i) || !layer.trace->derivedOf.empty())
            continue;
        entry[i] = s.recordings.size();
        s.recordings.push_back({QFileInfo(layer.trace->path).absoluteFilePath(), layer.offset,
                                layer.shown, layer.rgb,
                                static_cast<unsigned>(layer.trace->channel)});
    }
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        const waveform::Layer& layer = layers_[i];
        const waveform::Trace& trace = *layer.trace;
        if (isDifference(i) || trace.derivedOf.empty())
            continue;
        session::Derived d;
        // A source that is itself derived has its number by now only if it lies before this trace
        // in the window. One source without a number is enough to leave the trace out, and
        // whatever is made of it is then left out as well.
        for (const auto& source : trace.derivedOf) {
            const auto at = layerOf(source.get());
            if (!at || !entry[*at]) { // made of what is not saved: left out
                d.of.clear();
                break;
            }
            d.of.push_back(*entry[*at]);
        }
        if (d.of.empty())
            continue;
        if (trace.filtered())
            d.filters = trace.filterSteps;
        else
            d.formula = trace.formula;
        // The position in the window is saved apart from the number, as the numbering puts
        // recordings first; openSession uses it to put the trace back between them.
        d.layer = i;
        d.offset = layer.offset;
        d.shown = layer.shown;
        d.rgb = layer.rgb;
        // Derived numbers go on from the recordings: with two recordings the first derived trace
        // is 2, the next 3. The number has to be taken before the push, which raises the count.
        entry[i] = s.recordings.size() + s.derived.size();
        s.derived.push_back(std::move(d));
    }
    const std::size_t traces = s.recordings.size() + s.derived.size();
    // Saved only where both of its traces have a number, since there is nothing else to make it
    // from again.
    if (differenceLayer_ && entry[differenceOf_.first] && entry[differenceOf_.second])
        s.difference =
            session::Difference{*entry[differenceOf_.first], *entry[differenceOf_.second],
                                layers_[*differenceLayer_].shown};
    // A current difference is saved as one past the last trace: with two recordings and one
    // derived trace, 3. A current layer that was not saved falls back to 0.
    const bool onDifference = isDifference(current_) && s.difference;
    s.current = onDifference                                 ? traces
                : current_ < entry.size() && entry[current_] ? *entry[current_]
                                                             : 0;
    if (!layers_.empty())
        s.view = canvas->view();
    s.cursorA = canvas->cursors().a;
    s.cursorB = canvas->cursors().b;
    s.lanes = lanes();
    s.panel = showPanel->isChecked();
    s.spectrum.shown = showSpectrum->isChecked();
    // The window is saved by name and the segment by its size, so these two do not depend on the
    // order of the entries in their boxes. The settings after them do go by position, and
    // openSession sets the same positions.
    s.spectrum.window = analysis::windowName(
        static_cast<analysis::WindowKind>(spectrum->windowBox->currentData().toInt()));
    s.spectrum.segment = static_cast<std::size_t>(spectrum->sizeBox->currentData().toULongLong());
    s.spectrum.decibels = spectrum->scaleBox->currentIndex() == 0;
    s.spectrum.logFrequency = spectrum->axisBox->currentIndex() == 1;
    s.spectrum.spectrogram = spectrum->modeBox->currentIndex() == 1;
    return s;
}

// Returns nullopt once the file is written, else the sentence to show. An empty window is refused,
// as openSession could bring nothing back from its file.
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
    // With 23 failures the first 20 are listed, followed by "and 3 more".
    if (failures.size() > SHOWN)
        lines << QStringLiteral("and %1 more").arg(failures.size() - SHOWN);
    return lines.join(u'\n');
}

} // namespace

// Reads the file and its recordings before touching the window, so a session that cannot be opened
// leaves everything as it was. A session with some traces missing still counts as opened: nullopt
// is returned and the losses are told in the window's message.
std::optional<QString> WaveformWindow::openSession(const QString& name) {
    QString why;
    const auto s = session::readFile(name, why);
    if (!s)
        return why;
    session::Opened opened = session::openRecordings(*s);
    if (opened.layers.empty())
        return QStringLiteral("%1: none of its recordings could be read\n%2")
            .arg(name, firstLines(opened.failures));

    // From here on the window is being changed and there is no way back. No return may come
    // between raising batch_ and lowering it, or the measuring would stay put off.
    stopPlaying();
    ++batch_; // measured once, at the end
    // The pane's settings first: the layers' change computes its spectrum.
    const session::Spectrum& pane = s->spectrum;
    // A window name or segment size that is not on offer leaves the box at its present choice.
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
    // The difference's numbers belong to the layers just replaced and would point at the wrong
    // ones.
    differenceLayer_.reset();
    // The derived traces made again of what was read, each where it lay.
    std::vector<std::optional<std::size_t>> layerOf = opened.layerOf;
    std::size_t derivedLeftOut = 0;
    for (const session::Derived& d : s->derived) {
        // The slot is added even if the trace is then left out, so that the numbers after it still
        // fit. While it is empty, a trace that names itself or a later one as its source finds
        // nothing there.
        layerOf.emplace_back();
        std::vector<std::shared_ptr<const waveform::Trace>> sources;
        for (const std::size_t o : d.of)
            if (o < layerOf.size() && layerOf[o])
                sources.push_back(layers_[*layerOf[o]].trace);
        const QString what =
            d.filters.empty() ? d.formula : QString::fromStdString(analysis::describe(d.filters));
        // This reason stands when a source is missing; the branches below put their own in its
        // place.
        QString why = QStringLiteral("what it is made of could not be read");
        std::shared_ptr<const waveform::Trace> trace;
        // Fewer sources than the session names means that one was left out, and a formula over the
        // rest would be another formula.
        if (sources.size() == d.of.size() && layers_.size() < waveform::MAX_LAYERS) {
            if (!d.filters.empty()) {
                trace = waveform::filteredTrace(sources.front(), d.filters, why);
            } else {
                analysis::ExpressionProblem problem;
                const std::string text = d.formula.toStdString();
                if (const auto e = analysis::Expression::compile(text, sources.size(), problem))
                    trace = waveform::expressionTrace(*e, sources, why);
                else
                    why = QString::fromStdString(problem.message);
            }
        } else if (sources.size() == d.of.size()) {
            why =
                QStringLiteral("the window holds %1 traces at the most").arg(waveform::MAX_LAYERS);
        }
        if (!trace) {
            ++derivedLeftOut;
            notes += QStringLiteral("; %1 was left out: %2").arg(what, why);
            continue;
        }
        // Place 0 stays with the first recording, and a place past the end, which happens when
        // other traces were left out, becomes the end.
        const std::size_t at = std::clamp<std::size_t>(d.layer, 1, layers_.size());
        // The layers from here on move up by one. With A and B as 0 and 1 and a derived trace put
        // at 1, B's entry becomes 2 and the new number 2 leads to layer 1. The new slot is filled
        // after the loop, or it would be moved too.
        for (auto& l : layerOf)
            if (l && *l >= at)
                ++*l;
        layers_.insert(layers_.begin() + static_cast<std::ptrdiff_t>(at),
                       {trace, d.offset, d.rgb.value_or(waveform::nextColour(layers_)), d.shown});
        layerOf.back() = at;
    }
    if (const auto& d = s->difference) {
        const auto first = layerOf[d->first], second = layerOf[d->second];
        if (first && second && layers_.size() < waveform::MAX_LAYERS) {
            differenceOf_ = {*first, *second};
            differenceLayer_ = layers_.size();
            // The layer goes in last and without a trace, after differenceOf_ is set. Being last,
            // it can be removed again without moving the two layers it is made of, whose numbers
            // are still used for the reason below.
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
    const bool sameTraces =
        opened.failures.isEmpty() && derivedLeftOut == 0 && (!s->difference || differenceLayer_);
    if (s->view && !sameTraces)
        notes += QStringLiteral("; the whole traces are shown");
    // Reads the number as currentSession wrote it: below the count of traces it is a trace, past
    // them the difference. If that one was left out, the first layer becomes current and the
    // cursors are not placed.
    std::optional<std::size_t> current;
    if (s->current < layerOf.size())
        current = layerOf[s->current];
    else if (differenceLayer_)
        current = differenceLayer_;
    current_ = current.value_or(0);
    // The view and the cursors come after the layers and lanes, as they refer to the traces now in
    // the window.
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
    // The flag is cleared because updatePanel follows at once and does the measuring that was put
    // off.
    --batch_;
    batchDirty_ = false;
    updatePanel();

    // Recordings that could not be read are listed in a dialog too, as they may be too many for
    // the message; derived traces left out are told in the message alone.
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

// Does nothing without dialogs_, and a cancelled dialog changes nothing. The dialog starts in the
// folder of the first trace, if there is one.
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
    // Only a failure is handled here, as openSession reports a success by itself.
    if (const auto failure = openSession(*name))
        dialogs_->showError(this, *failure);
}

// Proposes a name made from the first trace's file: run.2.csv becomes run.2.kelvane, since
// completeBaseName drops the last suffix only.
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

// The picture is made completely in memory and written last, so a picture that fails leaves an
// existing file of that name alone.
std::optional<QString> WaveformWindow::exportView(const QString& name, ViewFormat format) const {
    if (layers_.empty())
        return messages::cannotWrite(name, QStringLiteral("the window shows no recording"));
    summariseAll(); // the picture whole
    QByteArray bytes;
    if (format == ViewFormat::Png) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // PNG takes the canvas as pixels, while SVG below has it paint itself again into the
        // drawing.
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

// Exports the canvas's own trace and not every shown one. The reasons are asked in order: no
// trace, no samples in the span, then a trace that is not a recording.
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
        // The multiplier is a function that may not have been set; the default is used then. It
        // bears on the WAV only, as the CSV is written without it.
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
    // The name and folder proposed come from the canvas's trace, though the picture holds the
    // other shown traces as well.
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
    // The added part keeps the proposed name apart from the recording's own: the span of run.csv
    // is offered as run.span.csv, where the suffix alone would give run.csv again.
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
