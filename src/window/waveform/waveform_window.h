// The waveform window: the picture of the last recording read, with zoom, pan,
// a scroll bar, a readout of the sample under the pointer, and the measurement
// cursors with their panel beside the trace.
#pragma once

#include "analysis/measurement.h"
#include "window/waveform/canvas.h"
#include "window/waveform/legend.h"
#include "window/waveform/measurement_panel.h"
#include "window/waveform/spectrum_pane.h"

#include "playback/player.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QSlider;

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

    // Shows `trace` whole as the first trace (the last read); the title names its file.
    void setTrace(std::shared_ptr<const waveform::Trace> trace);

    // Reads `name` and adds it as a further trace; the reader's error text when
    // it adds nothing.
    std::optional<QString> addRecording(const QString& name);
    // The traces, first the last read.
    const std::vector<waveform::Layer>& layers() const { return layers_; }
    void setShown(std::size_t index, bool shown);
    void setOffset(std::size_t index, double seconds);
    void removeLayer(std::size_t index);
    void setCurrent(std::size_t index);
    // Adds the difference of the two shown traces, first minus second.
    void addDifference();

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
    QAction* playAction;   // Space: Play / Stop
    QSlider* volume;       // remembered between runs
    // The ADC multiplier a conversion would use now (the main window's choice).
    std::function<int()> multiplier;
    void togglePlay();
    void changeSpeed(int steps); // [ and ]
    bool playing() const { return player_.playing(); }
    double speed() const;
    // The playhead: the sample being heard, none when nothing plays.
    std::optional<double> playhead() const;
    void stopPlaying();
    QAction* addAction_; // Ctrl+O: Add Recording...
    QAction* differenceAction;
    Legend* legend;

    // Where the window asks for names and reports failures.
    void setDialogs(platform::Dialogs& dialogs) { dialogs_ = &dialogs; }

    // ---- archive hook: the File menu's "Archive..." calls this (set by the main window) ----
    std::function<void()> showArchive;
    // Writes the report page of what is in view to `name`; the failure's text, if any.
    std::optional<QString> writeReport(const QString& name) const;

private:
    void syncScrollBar();
    void showReadout(long index);
    void updatePanel();
    void updateSpectrum();

    void saveReportAs();
    void chooseRecording();
    void layersChanged(bool whole);
    void updateTitle();
    void refreshDifference();

protected:
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void followPlayhead();
    playback::Player player_;
    QTimer* playTick_ = nullptr;
    std::size_t speedIndex_ = 3; // 1x
    std::size_t playFrom_ = 0;   // the span's first sample
    std::vector<waveform::Layer> layers_;
    std::size_t current_ = 0;
    // The difference layer, and the two layers it follows.
    std::optional<std::size_t> differenceLayer_;
    std::pair<std::size_t, std::size_t> differenceOf_{0, 0};

    QSplitter* splitter_;
    QSplitter* column_;
    platform::Dialogs* dialogs_ = nullptr;
    std::shared_ptr<const analysis::Measured> measured_;   // of the canvas's trace
    std::shared_ptr<const waveform::Trace> measuredTrace_; // kept alive for the sums
};

} // namespace kelvane
