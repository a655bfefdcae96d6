#include "window/waveform/waveform_window.h"

#include "platform/dialogs.h"
#include "platform/files.h"
#include "reading/file_ext.h"
#include "reading/messages.h"
#include "report/report.h"

#include <QAction>
#include <QBuffer>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvane {

WaveformWindow::WaveformWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    resize(1280, 480);
    canvas = new WaveformCanvas(this);
    scrollBar = new QScrollBar(Qt::Horizontal, this);
    readout = new QLabel(this);
    readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readout->setText(QStringLiteral(" "));
    panel = new MeasurementPanel(this);

    auto* traceColumn = new QWidget(this);
    auto* column = new QVBoxLayout(traceColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(canvas, 1);
    column->addWidget(scrollBar);
    column->addWidget(readout);
    spectrum = new SpectrumPane(this);
    spectrum->hide();
    column_ = new QSplitter(Qt::Vertical, this);
    column_->addWidget(traceColumn);
    column_->addWidget(spectrum);
    column_->setStretchFactor(0, 3);
    column_->setStretchFactor(1, 2);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->addWidget(column_);
    splitter_->addWidget(panel);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setSizes({960, 320});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(splitter_);

    showPanel = new QAction(QStringLiteral("Show Measurements"), this);
    showPanel->setCheckable(true);
    showPanel->setChecked(true);
    showPanel->setShortcut(Qt::Key_M);
    showPanel->setShortcutContext(Qt::WindowShortcut);
    connect(showPanel, &QAction::toggled, this, [this](bool on) {
        panel->setVisible(on);
        if (on)
            updatePanel();
    });
    addAction(showPanel);
    showSpectrum = new QAction(QStringLiteral("Show Spectrum"), this);
    showSpectrum->setCheckable(true);
    showSpectrum->setShortcut(Qt::Key_S);
    showSpectrum->setShortcutContext(Qt::WindowShortcut);
    connect(showSpectrum, &QAction::toggled, this, [this](bool on) {
        spectrum->setVisible(on);
        if (on)
            updateSpectrum();
    });
    addAction(showSpectrum);
    saveReport = new QAction(QStringLiteral("Save Report..."), this);
    saveReport->setShortcut(QKeySequence::Save);
    saveReport->setShortcutContext(Qt::WindowShortcut);
    connect(saveReport, &QAction::triggered, this, [this] { saveReportAs(); });
    addAction(saveReport);

    canvas->viewChanged = [this] {
        syncScrollBar();
        if (!canvas->cursors().both()) { // the visible range is the span
            updatePanel();
            updateSpectrum();
        }
    };
    canvas->cursorsChanged = [this] {
        updatePanel();
        updateSpectrum();
    };
    canvas->hovered = [this](long index) { showReadout(index); };
    canvas->extendMenu = [this](QMenu& menu) {
        menu.addAction(showPanel);
        menu.addAction(showSpectrum);
        menu.addSeparator();
        menu.addAction(saveReport);
    };
    connect(scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        waveform::ViewRange view = canvas->view();
        if (static_cast<int>(std::lround(view.first)) == value)
            return;
        const double span = view.last - view.first;
        view.first = value;
        view.last = value + span;
        canvas->setView(view);
    });
}

void WaveformWindow::setTrace(std::shared_ptr<const waveform::Trace> trace) {
    setWindowTitle(QStringLiteral("Waveform - ") + trace->title);
    measured_ = std::make_shared<const analysis::Measured>(analysis::Measured{
        analysis::Prepared(trace->samples), trace->secondsPerSample, trace->unitsPerCount});
    canvas->setTrace(std::move(trace));
    showReadout(-1);
    updatePanel();
    updateSpectrum();
}

std::optional<QString> WaveformWindow::writeReport(const QString& name) const {
    const auto trace = canvas->sharedTrace();
    const auto span = measuredSpan();
    if (!trace || !span)
        return messages::cannotWrite(name, QStringLiteral("there are no samples to report"));
    const QString where = QStringLiteral("samples %1 to %2").arg(span->first).arg(span->last);
    const QString spanText = canvas->cursors().both() ? QStringLiteral("cursors A..B, ") + where
                                                      : QStringLiteral("the view, ") + where;
    const report::Page page =
        report::pageFor(trace, canvas->view(), canvas->cursors(), *span, spanText);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        report::Document document(&buffer, trace->title);
        document.add(page, 1, 1);
        if (!document.finish())
            return messages::cannotWrite(name, QStringLiteral("the PDF could not be made"));
    }
    if (const auto failure = platform::writeWholeFile(name, bytes))
        return messages::cannotWrite(name, failure->reason);
    return std::nullopt;
}

void WaveformWindow::saveReportAs() {
    const waveform::Trace* trace = canvas->trace();
    if (!trace || !dialogs_)
        return;
    platform::FileDialogOptions options;
    options.kind = platform::FileDialogKind::Save;
    options.filter = QStringLiteral("PDF Documents|*.pdf");
    options.defaultExt = QStringLiteral(".pdf");
    options.fileName = QFileInfo(withExtension(trace->path, u".pdf")).fileName();
    options.initialDir = QFileInfo(trace->path).absolutePath();
    const auto name = dialogs_->chooseFile(this, options);
    if (!name || name->isEmpty())
        return;
    if (const auto failure = writeReport(*name))
        dialogs_->showError(this, *failure);
}

void WaveformWindow::updateSpectrum() {
    if (!showSpectrum->isChecked())
        return;
    spectrum->showSpan(canvas->sharedTrace(), measuredSpan());
}

std::optional<analysis::Span> WaveformWindow::measuredSpan() const {
    const waveform::Trace* trace = canvas->trace();
    if (!trace || trace->samples.empty())
        return std::nullopt;
    const waveform::Cursors& cursors = canvas->cursors();
    if (cursors.both())
        return analysis::Span{std::min(*cursors.a, *cursors.b), std::max(*cursors.a, *cursors.b)};
    // The samples whose positions [i, i + 1) lie in view, at least partly.
    const auto n = static_cast<double>(trace->samples.size());
    const waveform::ViewRange& view = canvas->view();
    const double first = std::clamp(std::floor(view.first), 0.0, n - 1);
    const double last = std::clamp(std::ceil(view.last) - 1, first, n - 1);
    return analysis::Span{static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

void WaveformWindow::updatePanel() {
    if (!panel->isVisible() && isVisible())
        return;
    const waveform::Trace* trace = canvas->trace();
    const auto span = measuredSpan();
    if (!trace || !span || !measured_) {
        panel->clear();
        return;
    }
    panel->showMeasurement(*trace, canvas->cursors(), analysis::measure(*measured_, *span),
                           canvas->cursors().both());
}

void WaveformWindow::syncScrollBar() {
    const waveform::Trace* trace = canvas->trace();
    const double n = trace ? static_cast<double>(trace->samples.size()) : 0;
    const waveform::ViewRange& view = canvas->view();
    const int span = static_cast<int>(std::lround(view.last - view.first));
    const QSignalBlocker block(scrollBar);
    scrollBar->setRange(0, std::max(0, static_cast<int>(n) - span));
    scrollBar->setPageStep(std::max(1, span));
    scrollBar->setSingleStep(std::max(1, span / 10));
    scrollBar->setValue(static_cast<int>(std::lround(view.first)));
}

void WaveformWindow::showReadout(long index) {
    const waveform::Trace* trace = canvas->trace();
    if (!trace || index < 0) {
        readout->setText(trace ? QStringLiteral("%1 samples").arg(trace->samples.size())
                               : QStringLiteral(" "));
        return;
    }
    const int counts = trace->samples[static_cast<std::size_t>(index)];
    QString text = QStringLiteral("Sample %1").arg(index);
    if (trace->secondsPerSample > 0)
        text += QStringLiteral("    Time %1 s").arg(index * trace->secondsPerSample, 0, 'g', 10);
    text += QStringLiteral("    Counts %1").arg(counts);
    if (trace->unitsPerCount != 0)
        text += QStringLiteral("    Value %1 %2")
                    .arg(counts * trace->unitsPerCount, 0, 'g', 7)
                    .arg(trace->units);
    readout->setText(text);
}

} // namespace kelvane
