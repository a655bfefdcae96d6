// The waveform window: the picture of the last recording read, with zoom, pan,
// a scroll bar, a readout of the sample under the pointer, and the measurement
// cursors with their panel beside the trace. Every action is in the menu bar
// with its key; the keys reach the picture wherever the focus is in the window,
// except in a field being typed into.
#pragma once

#include "analysis/filters.h"
#include "analysis/measurement.h"
#include "reading/readers.h"
#include "window/waveform/canvas.h"
#include "window/waveform/check_dialog.h"
#include "window/waveform/check_runner.h"
#include "window/waveform/filter_runner.h"
#include "window/waveform/legend.h"
#include "window/waveform/marker_tools.h"
#include "window/waveform/measurement_panel.h"
#include "window/waveform/session.h"
#include "window/waveform/spectrum_pane.h"
#include "window/waveform/summariser.h"

#include "waveform/derived_trace.h"

#include "playback/player.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSlider;

namespace kelvane::platform {
class Dialogs;
}
class QLabel;
class QScrollBar;
class QSplitter;

namespace kelvane {

class ExpressionDialog;
class FilterDialog;

class WaveformWindow : public QMainWindow {
public:
    explicit WaveformWindow(QWidget* parent = nullptr);

    // Shows `trace` whole as the first trace (the last read); the title names its file.
    void setTrace(std::shared_ptr<const waveform::Trace> trace);
    // The same with each channel of the last read, "FILE [1]" ... "FILE [N]":
    // in place of the traces of the read shown before, the others kept.
    void setTraces(std::vector<std::shared_ptr<const waveform::Trace>> traces);

    // Reads `name` (its reader chosen as `choice` says) and adds it as a further
    // trace; the reader's error text when it adds nothing. A recording read in
    // part is added and marked.
    std::optional<QString> addRecording(const QString& name,
                                        ReaderChoice choice = ReaderChoice::ByExtension);
    // Adds each of `names`, reporting each failure with its file's name.
    void addRecordings(const QStringList& names);
    // The traces, first the last read.
    const std::vector<waveform::Layer>& layers() const { return layers_; }
    void setShown(std::size_t index, bool shown);
    void setOffset(std::size_t index, double seconds);
    void removeLayer(std::size_t index);
    void setCurrent(std::size_t index);
    // Adds the difference of the two shown traces, first minus second.
    void addDifference();
    // Filters trace `index`: a filtered trace's filter is changed in place,
    // any other trace gets a filtered one beside it, made the current trace.
    // The reason when it cannot be.
    std::optional<QString> filterLayer(std::size_t index, std::vector<analysis::FilterStep> steps);
    // The filter dialog previews a trace of more than `filterAtOnce` samples
    // in the background, the window usable meanwhile; shorter ones at once.
    std::size_t filterAtOnce = std::size_t{1} << 20;
    bool filterRunning() const { return filterer_ && filterer_->filtering(); }
    // The shown traces, in order: those a formula names A, B, …
    std::vector<std::size_t> operandLayers() const;
    // Adds the trace `formula` makes of the shown traces, made the current
    // trace; the formula's problem or the reason when it cannot be.
    std::optional<QString> addExpression(const QString& formula);
    // View → Filter... on the current trace, and Trace → New from
    // Expression...: their dialogs, open (window-modal) until answered.
    FilterDialog* openFilterDialog();
    ExpressionDialog* openExpressionDialog();
    // Trace → Check...: its dialog, open (window-modal) until answered; OK runs
    // the check it asks for.
    CheckDialog* openCheckDialog();
    // Checks the current trace as `request` asks, as kelvane-cli check does:
    // the mask's band drawn over it, the samples outside it shaded and made
    // markers ("mask violation", those of an earlier check replaced), the
    // verdict in the status line. A trace of more than `checkAtOnce` samples is
    // checked in the background. Why it cannot be (a limits file that cannot
    // be read, a check under way), else nothing.
    std::optional<QString> runCheck(const CheckRequest& request);
    std::size_t checkAtOnce = std::size_t{1} << 20;
    bool checkRunning() const { return checker_ && checker_->running(); }
    // Several traces stacked in lanes, each with its own vertical axis, rather
    // than overlaid (L).
    bool lanes() const;
    void setLanes(bool on);

    // The span the panel measures: A..B when both cursors are set, else the
    // samples in view; nullopt without samples, or where none of the current
    // trace's samples is in view.
    std::optional<analysis::Span> measuredSpan() const;

    WaveformCanvas* canvas;
    QScrollBar* scrollBar;
    QLabel* readout; // the sample under the pointer, or at the view's change
    QLabel* message; // the last thing the window has to say, until the next
    MeasurementPanel* panel;
    SpectrumPane* spectrum;
    QAction* showPanel;    // M
    QAction* showLegend;   // Shift+L: the legend of several traces, remembered between runs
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
    QAction* addAction_; // Ctrl+O: Add Recordings...
    QAction* differenceAction;
    QAction* filterAction;     // View → Filter...
    QAction* expressionAction; // Trace → New from Expression...
    QAction* showResponse;     // the filter's response over the spectrum
    QAction* checkAction;      // Trace → Check...
    Legend* legend;
    MarkerTools* markers; // the list beside the panel, the marker actions

    // The menu bar's actions, each with its key.
    QMenu* fileMenu;
    QMenu* recentMenu;
    QMenu* viewMenu;
    QMenu* traceMenu;
    QMenu* cursorsMenu;
    QMenu* markersMenu;
    QMenu* playMenu;
    QMenu* helpMenu;
    QAction* closeAction;
    QAction* zoomIn;
    QAction* zoomOut;
    QAction* zoomAll;
    QAction* goToEnd;
    QAction* lanesAction; // L: lanes or overlay
    QAction* fitVertical; // F: the vertical range to the samples in view
    QAction* panLeft;
    QAction* panRight;
    QAction* viewBack;
    QAction* viewForward;
    QAction* nextTrace;
    QAction* previousTrace;
    QAction* setA;
    QAction* setB;
    QAction* clearCursors;
    QAction* zoomToCursors;
    QAction* nudgeLeft;        // the active cursor one sample
    QAction* nudgeRight;       //
    QAction* nudgeColumnLeft;  // and one pixel column
    QAction* nudgeColumnRight; //
    QAction* slower;
    QAction* faster;
    QAction* louder;
    QAction* quieter;
    QAction* keysHelp;
    QAction* copyPicture; // Ctrl+C while the picture has the focus
    // The keys, menu by menu, as Help shows them.
    QString keysText() const;
    // Files added most recently first, kept between runs.
    static QStringList recentFiles();

    // How many times the panel has measured, and how long a measurement may take
    // before further changes are measured once the input waiting has been seen.
    int measurements() const { return measurements_; }
    int quickMeasureMs = 200;
    // Shows `text` in the message place of the status line.
    void say(const QString& text);
    // Traces of more samples than this are summarised in the background, the
    // window usable meanwhile; smaller ones at once.
    std::size_t summariseAtOnce = std::size_t{1} << 20;
    // The trace whose summary is being built; none when all are.
    const waveform::Trace* summarising() const { return summariser_->building(); }

    // Where the window asks for names and reports failures.
    void setDialogs(platform::Dialogs& dialogs) {
        dialogs_ = &dialogs;
        markers->setDialogs(dialogs);
    }

    // Opens the archive window (set by the main window); File → Archive... calls it.
    std::function<void()> showArchive;
    // Writes the report page of what is in view to `name`; the failure's text, if any.
    std::optional<QString> writeReport(const QString& name) const;

    // Sessions and exports, in the File menu (waveform_files.cpp).
    QAction* openSessionAction; // Ctrl+Shift+O
    QAction* saveSessionAction; // Ctrl+Shift+S
    QAction* exportPng;
    QAction* exportSvg;
    QAction* exportCsv;
    QAction* exportWav;
    // The window's state as a session: its recordings, view, cursors and panes.
    session::Session currentSession() const;
    // Writes the session to `name`; the failure's text, if any.
    std::optional<QString> saveSession(const QString& name) const;
    // Brings the window back to the session in `name`. A recording that cannot
    // be read is left out and reported; the text of a refusal (a file that is
    // not a session, no recording left) when the window stays as it was.
    std::optional<QString> openSession(const QString& name);
    enum class ViewFormat { Png, Svg };
    enum class SpanFormat { Csv, Wav };
    // The picture as it is shown, as an image or a drawing.
    std::optional<QString> exportView(const QString& name, ViewFormat format) const;
    // The samples the panel measures (A..B, else the view) as the command
    // line's export (CSV) and convert (WAV) write them.
    std::optional<QString> exportSpan(const QString& name, SpanFormat format) const;

private:
    void makeActions();
    void makeFileActions();
    void chooseSessionToOpen();
    void chooseSessionToSave();
    // The files of the recordings shown: a save never replaces them.
    QStringList openPaths() const;
    void chooseViewExport(ViewFormat format);
    void chooseSpanExport(SpanFormat format);
    void makeMenus();
    void growForSpectrum();
    void fillRecentMenu();
    void rememberRecent(const QString& name);
    void syncScrollBar();
    double scrollUnit_ = 1; // sample positions a step of the scroll bar
    void showReadout(long index);
    // "Sample 12    Counts 345    Value 0.345 V": one sample of `trace`.
    static QString sampleText(const waveform::Trace& trace, long index);
    // The readout after a change of view or cursors: the sample under the
    // pointer when it is over the picture, else cleared.
    void refreshReadout();
    // Measures the span for the panel and the spectrum pane, once per change.
    void updatePanel();
    void measureNow();
    void cycleTrace(bool next);

    void saveReportAs();
    void chooseRecording();
    void layersChanged(WaveformCanvas::Change change);
    void updateTitle();
    void refreshDifference();
    // Why the difference cannot be taken now; nullopt when it can.
    std::optional<QString> noDifference() const;
    // Why `a` minus `b` cannot be taken; nullopt when it can.
    static std::optional<QString> whyNoDifference(const waveform::Layer& a,
                                                  const waveform::Layer& b);
    void updateDifferenceAction();
    // Puts `layer` at `at` (past the last read's traces), the indices after it moved on.
    void insertLayer(std::size_t at, waveform::Layer layer);
    // Takes layer `index` out, and the difference where it follows it.
    void eraseLayer(std::size_t index);
    // Each derived trace made again where it is made of a trace `replaced`
    // holds, and taken out (said) where its sources are gone or it cannot be.
    void refreshDerived(waveform::Replaced replaced);
    // The trace of layer `index` in place of its own, what is made of it made again.
    void replaceTrace(std::size_t index, std::shared_ptr<const waveform::Trace> trace);
    std::optional<std::size_t> layerOf(const waveform::Trace* trace) const;
    // `made`, a filter of layer `index`'s trace (of its source where it is
    // filtered), in its place or beside it as filterLayer() puts it.
    std::optional<QString> placeFiltered(std::size_t index,
                                         std::shared_ptr<const waveform::Trace> made);
    // The summaries of the traces shown, and the current trace's sums: those
    // of short traces `atOnce`, else those of long ones in the background.
    void summarise(const std::shared_ptr<const waveform::Trace>& current, bool atOnce);
    void summariseProgress(const waveform::Trace& trace, double share);
    // Every trace's summary built now, for what draws them all (exports, reports).
    void summariseAll() const;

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
    std::size_t readLayers_ = 0; // the first layers, the channels of the last read
    // The difference layer, and the two layers it follows.
    std::optional<std::size_t> differenceLayer_;
    std::pair<std::size_t, std::size_t> differenceOf_{0, 0};

    QSplitter* splitter_;
    QSplitter* column_;
    platform::Dialogs* dialogs_ = nullptr;
    std::shared_ptr<const analysis::Measured> measured_;   // of the canvas's trace
    std::shared_ptr<const waveform::Trace> measuredTrace_; // kept alive for the sums
    std::unique_ptr<Summariser> summariser_;
    QString summarisingText_; // the message while summarising, cleared when done
    int measurements_ = 0;
    bool measuring_ = false;       // a measurement is running
    bool measureQueued_ = false;   // one is due once the waiting input is seen
    bool lastMeasureSlow_ = false; // the last took longer than quickMeasureMs
    int batch_ = 0;                // inside a change that measures once at its end
    bool batchDirty_ = false;
    // Check...: the runner of long checks, what the dialog last asked.
    void checkDone(const std::shared_ptr<const waveform::Trace>& trace, CheckResult& result);
    std::unique_ptr<CheckRunner> checker_;
    CheckRequest lastCheck_;
    std::unique_ptr<FilterRunner> filterer_; // the filter dialog's previews of long traces
};

} // namespace kelvane
