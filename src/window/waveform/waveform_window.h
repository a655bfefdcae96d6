// The waveform window: the picture of the last recording read, with zoom, pan,
// a scroll bar, a readout of the sample under the pointer, and the measurement
// cursors with their panel beside the trace.
#pragma once

#include "analysis/measurement.h"
#include "window/waveform/canvas.h"
#include "window/waveform/measurement_panel.h"
#include "window/waveform/spectrum_pane.h"

#include <QWidget>

#include <memory>

class QAction;

namespace kelvane::platform {
class Dialogs;
}
class QLabel;
class QScrollBar;
class QSplitter;

namespace kelvane {

class WaveformWindow : public QWidget {
public:
    explicit WaveformWindow(QWidget* parent = nullptr);

    // Shows `trace` whole; the title names its file.
    void setTrace(std::shared_ptr<const waveform::Trace> trace);

    // The span the panel measures: A..B when both cursors are set, else the
    // samples in view; nullopt without samples.
    std::optional<analysis::Span> measuredSpan() const;

    WaveformCanvas* canvas;
    QScrollBar* scrollBar;
    QLabel* readout;
    MeasurementPanel* panel;
    SpectrumPane* spectrum;
    QAction* showPanel;    // M
    QAction* showSpectrum; // S
    QAction* saveReport;   // Ctrl+S

    // Where the window asks for names and reports failures.
    void setDialogs(platform::Dialogs& dialogs) { dialogs_ = &dialogs; }
    // Writes the report page of what is in view to `name`; the failure's text, if any.
    std::optional<QString> writeReport(const QString& name) const;

private:
    void syncScrollBar();
    void showReadout(long index);
    void updatePanel();
    void updateSpectrum();

    void saveReportAs();

    QSplitter* splitter_;
    QSplitter* column_;
    platform::Dialogs* dialogs_ = nullptr;
    std::shared_ptr<const analysis::Measured> measured_; // of the canvas's trace
};

} // namespace kelvane
