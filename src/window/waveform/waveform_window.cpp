/*
 * Keeps a list of traces, layers_, and holds the picture, legend, measurements, spectrum, scroll
 * bar and playback in step with it. The methods that change the list end in layersChanged, which
 * hands the list to the canvas, has the summaries made and measures once; the canvas reports view
 * and cursor changes back through callbacks that lead to updatePanel and the readout. Short traces
 * are summarised at once and long ones in the background, so measurements may arrive later.
 * current_, differenceLayer_, differenceOf_ and readLayers_ are positions or counts in layers_ and
 * must be adjusted whenever layers are inserted or erased.
 */
#include "window/waveform/waveform_window.h"

#include "analysis/measurement_text.h"
#include "analysis/si_text.h"
#include "conversion/wav_conversion.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "reading/file_ext.h"
#include "reading/messages.h"
#include "report/report.h"
#include "window/waveform/markers_list.h"

#include "platform/file_names.h"
#include "reading/readers.h"
#include "reading/text_view.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvane {

// The order matters: the widgets and markers come first because makeActions and makeMenus use
// them, and the canvas callbacks come after the actions and the summariser they refer to.
WaveformWindow::WaveformWindow(QWidget* parent) : QMainWindow(parent) {
    resize(1280, 480);
    canvas = new WaveformCanvas(this);
    scrollBar = new QScrollBar(Qt::Horizontal, this);
    scrollBar->setFocusPolicy(Qt::NoFocus); // its keys are the picture's
    panel = new MeasurementPanel(this);

    legend = new Legend(this);
    legend->hide(); // until there is more than one trace
    auto* traceColumn = new QWidget(this);
    auto* column = new QVBoxLayout(traceColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(legend);
    column->addWidget(canvas, 1);
    column->addWidget(scrollBar);
    spectrum = new SpectrumPane(this);
    // Hidden to agree with the unchecked starting state that makeActions gives the spectrum's
    // action.
    spectrum->hide();
    column_ = new QSplitter(Qt::Vertical, this);
    column_->addWidget(traceColumn);
    column_->addWidget(spectrum);
    column_->setStretchFactor(0, 3);
    column_->setStretchFactor(1, 2);
    // Neither part can be dragged down to nothing; the actions are the way to hide one.
    column_->setChildrenCollapsible(false);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->addWidget(column_);
    // The status line: the readout, the window's messages, and the volume.
    readout = new QLabel(QStringLiteral(" "), this);
    message = new QLabel(this);
    for (QLabel* label : {readout, message}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // never widens
    }
    message->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Markers: their list under the measurement panel; what they say goes to the messages.
    markers = new MarkerTools(this, canvas, message);
    auto* side = new QSplitter(Qt::Vertical, this);
    side->addWidget(panel);
    side->addWidget(markers->list);
    side->setStretchFactor(0, 3);
    side->setStretchFactor(1, 1);
    splitter_->addWidget(side);
    // Extra width goes to the picture, while the side column keeps the width it has.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    // Adds up to the 1280 of the starting width.
    splitter_->setSizes({960, 320});
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->addWidget(splitter_);
    setCentralWidget(central);

    volume = new QSlider(Qt::Horizontal, this);
    volume->setRange(0, 100);
    volume->setFixedWidth(100);
    volume->setFocusPolicy(Qt::NoFocus); // Home and the arrows are the picture's
    volume->setToolTip(QStringLiteral("Volume"));
    // Set before the slot is connected, so the stored volume is not written back. The player need
    // not hear of it here, since togglePlay passes the slider's value at each start.
    volume->setValue(QSettings().value(QStringLiteral("playback/volume"), 80).toInt());
    connect(volume, &QSlider::valueChanged, this, [this](int value) {
        QSettings().setValue(QStringLiteral("playback/volume"), value);
        // The slider counts in percent and the player takes a fraction: 80 becomes 0.8.
        player_.setVolume(value / 100.0);
    });
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(readout, 3);
    statusBar()->addWidget(message, 2);
    statusBar()->addPermanentWidget(new QLabel(QStringLiteral("Volume"), this));
    statusBar()->addPermanentWidget(volume);

    setAcceptDrops(true);
    // The legend names a trace by its position in layers_, so legend->show has to follow any
    // change to the list, or these calls would reach the wrong trace.
    legend->chosen = [this](std::size_t i) { setCurrent(i); };
    legend->shownChanged = [this](std::size_t i, bool on) { setShown(i, on); };
    legend->offsetChanged = [this](std::size_t i, double seconds) { setOffset(i, seconds); };
    legend->removed = [this](std::size_t i) { removeLayer(i); };

    playTick_ = new QTimer(this);
    playTick_->setInterval(30);
    connect(playTick_, &QTimer::timeout, this, [this] { followPlayhead(); });
    player_.finished = [this] { stopPlaying(); };
    // stopPlaying clears the message line, so the reason must be said after it.
    player_.failed = [this](const QString& why) {
        stopPlaying();
        say(why);
    };

    // makeMenus adds the pointers that makeActions fills.
    makeActions();
    makeMenus();

    summariser_ = std::make_unique<Summariser>(this);
    summariser_->progress = [this](const waveform::Trace& trace, double share) {
        summariseProgress(trace, share);
    };
    // The message is cleared when nothing more is being built, and then just if it is still the
    // progress text; another message stays.
    summariser_->summarised = [this](const waveform::Trace&) {
        canvas->summariesBuilt();
        if (!summariser_->building() && message->text() == summarisingText_)
            say({});
        syncScrollBar();
        refreshReadout();
    };
    // Sums made in the background can arrive after the user has moved to another trace. Those, and
    // sums that are already there, are dropped. measuredTrace_ shares ownership of its trace, so
    // comparing addresses cannot mistake a new trace for it.
    summariser_->prepared = [this](const std::shared_ptr<const waveform::Trace>& trace,
                                   std::shared_ptr<const analysis::Measured> measured) {
        if (trace != measuredTrace_ || measured_)
            return;
        measured_ = std::move(measured);
        updatePanel();
    };

    // With both cursors set the measured span is A..B, which panning and zooming do not alter, so
    // nothing is measured again.
    canvas->viewChanged = [this] {
        syncScrollBar();
        refreshReadout();
        if (!canvas->cursors().both()) { // the visible range is the span
            updatePanel();               // and the spectrum
        }
    };
    canvas->cursorsChanged = [this] {
        stopPlaying(); // the span changed
        updatePanel(); // and the spectrum
    };
    canvas->hovered = [this](long index) { showReadout(index); };
    canvas->historyChanged = [this] {
        viewBack->setEnabled(canvas->canGoBack());
        viewForward->setEnabled(canvas->canGoForward());
    };
    // The menu receives the window's own actions and does not take ownership of them, so they
    // outlive it.
    canvas->extendMenu = [this](QMenu& menu) {
        menu.addAction(nudgeLeft);
        menu.addAction(nudgeRight);
        menu.addSeparator();
        menu.addAction(zoomIn);
        menu.addAction(zoomOut);
        menu.addAction(zoomAll);
        menu.addAction(fitVertical);
        menu.addAction(viewBack);
        menu.addAction(lanesAction);
        menu.addSeparator();
        menu.addAction(playAction);
        menu.addSeparator();
        menu.addAction(showPanel);
        menu.addAction(showSpectrum);
        menu.addSeparator();
        menu.addAction(addAction_);
        menu.addAction(differenceAction);
        menu.addAction(filterAction);
        menu.addAction(expressionAction);
        menu.addSeparator();
        menu.addAction(saveReport);
        // Markers.
        menu.addSeparator();
        for (QAction* action : {markers->addPoint, markers->addSpan, markers->find,
                                markers->exportMarkers, markers->undo})
            menu.addAction(action);
    };
    // Moves the view along without changing its width: with a unit of 1, a view of 100 to 300 and
    // a value of 150 give 150 to 350.
    connect(scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        waveform::ViewRange view = canvas->view();
        // The bar holds whole units while the view may start between them. A view starting at 10.4
        // already shows as 10, and without this return it would be pulled to 10.0.
        if (static_cast<int>(std::lround(view.first / scrollUnit_)) == value)
            return;
        const double span = view.last - view.first;
        view.first = value * scrollUnit_;
        view.last = view.first + span;
        canvas->setView(view);
    });
    // Remembered once when the drag begins, not at each step of it.
    connect(scrollBar, &QScrollBar::sliderPressed, this, [this] { canvas->remember(); });
}

bool WaveformWindow::lanes() const {
    return lanesAction->isChecked();
}

// Setting the state it already has emits no toggled signal, so the canvas is not called again.
void WaveformWindow::setLanes(bool on) {
    lanesAction->setChecked(on); // the canvas follows the action
}

// The label may be narrower than its text, so the tooltip carries the whole of it. An empty text
// clears both.
void WaveformWindow::say(const QString& text) {
    message->setText(text);
    message->setToolTip(text);
}

// changeSpeed keeps speedIndex_ inside the table, so no check is needed here.
double WaveformWindow::speed() const {
    return playback::SPEEDS[speedIndex_];
}

// A position in samples of the trace being played, not in the canvas's coordinates: playing from
// sample 1000 with 250.5 played gives 1250.5. Empty when nothing plays.
std::optional<double> WaveformWindow::playhead() const {
    if (!player_.playing())
        return std::nullopt;
    return static_cast<double>(playFrom_) + player_.position();
}

// Starts or stops. The span is fixed at the start, which is why a change of the cursors stops
// playback.
void WaveformWindow::togglePlay() {
    if (player_.playing()) {
        stopPlaying();
        return;
    }
    const auto trace = canvas->sharedTrace();
    // Past this point there is at least one sample, so n - 1 below cannot wrap round.
    if (!trace || trace->samples.empty())
        return;
    if (!trace->playRate) {
        say(QStringLiteral("Cannot play: ") + trace->noPlayRate);
        return;
    }
    // A..B, else from the left edge of the view to the end.
    const waveform::Cursors& cursors = canvas->cursors();
    const std::size_t n = trace->samples.size();
    std::size_t first = 0, last = n - 1;
    if (cursors.both()) {
        // The cursors may stand in either order, A after B included.
        first = std::min(*cursors.a, *cursors.b);
        last = std::max(*cursors.a, *cursors.b);
    } else {
        // The first whole sample in view: a left edge at 12.3 starts at 13. Clamping makes a view
        // that begins before the trace start at 0, and one that lies beyond it at the last sample.
        first = static_cast<std::size_t>(
            std::clamp(std::ceil(canvas->traceView().first), 0.0, static_cast<double>(n - 1)));
    }
    // Stays at 1 when the trace is not to be scaled or no multiplier callback is set.
    const int scale = trace->scaledWhenPlayed && multiplier ? multiplier() : 1;
    QString why;
    // playhead() adds this to the player's position, so it must be set before followPlayhead is
    // called below.
    playFrom_ = first;
    // last is part of the span, hence the + 1: samples 10 to 14 are five samples.
    const Samples played = trace->samples.subspan(first, last - first + 1);
    int clipped = 0;
    if (!player_.start(trace->derived() // values back to counts, as the command line plays them
                           ? conversion::derivedCounts(trace->recording(), played, scale, clipped)
                           : playback::playedSamples(played, trace->sampleBits, scale),
                       *trace->playRate, speed(), volume->value() / 100.0, why)) {
        say(why);
        return;
    }
    playAction->setText(QStringLiteral("Stop"));
    playTick_->start();
    // Called directly so that the playhead and the message appear without waiting for the first
    // tick.
    followPlayhead();
}

// Does no harm when nothing plays, so other methods call it without asking first.
void WaveformWindow::stopPlaying() {
    // The timer is asked too, because a player that has reached its end may no longer count as
    // playing. The message is cleared just when something was going on, otherwise a message from
    // elsewhere would vanish.
    const bool was = player_.playing() || playTick_->isActive();
    player_.stop();
    playTick_->stop();
    canvas->setPlayhead(std::nullopt);
    playAction->setText(QStringLiteral("Play"));
    if (was)
        say({});
}

// Computed in int so that a step down from index 0 gives -1 and is clamped to 0; in an unsigned
// type it would wrap to a huge number. At either end of the table nothing changes.
void WaveformWindow::changeSpeed(int steps) {
    const auto next = static_cast<std::size_t>(
        std::clamp<int>(static_cast<int>(speedIndex_) + steps, 0,
                        static_cast<int>(std::size(playback::SPEEDS)) - 1));
    if (next == speedIndex_)
        return;
    speedIndex_ = next;
    if (player_.playing()) { // on from where it is, at the new speed
        stopPlaying();
        togglePlay();
    } else {
        say(QStringLiteral("Speed %1x").arg(speed()));
    }
}

// Runs on each tick of playTick_ and once at the start.
void WaveformWindow::followPlayhead() {
    const auto at = playhead();
    if (!at)
        return;
    canvas->setPlayhead(*at);
    // The view follows the playhead when it leaves it.
    const waveform::LayerGeometry g = canvas->geometry();
    const waveform::ViewRange& view = canvas->view();
    // From samples of the trace to positions of the canvas: sample 500 with a scale of 2 and a
    // shift of 100 lies at 1100.
    const double position = *at * g.scale + g.shift;
    if (position < view.first || position > view.last) {
        waveform::ViewRange moved = view;
        const double span = view.last - view.first;
        // The playhead lands a twentieth of the width in from the left edge. With a span of 1000
        // and a position of 5000 the view becomes 4950 to 5950, so it jumps a page at a time
        // instead of sliding.
        moved.first = position - span * 0.05;
        moved.last = moved.first + span;
        canvas->setView(moved);
    }
    const double rate = player_.rate();
    say(QStringLiteral("Playing at %1x    %2 / %3 s")
            .arg(speed())
            .arg(player_.position() / rate, 0, 'f', 1)
            .arg(player_.length() / rate, 0, 'f', 1));
}

void WaveformWindow::hideEvent(QHideEvent* event) {
    stopPlaying(); // a closed window plays nothing
    QWidget::hideEvent(event);
}

void WaveformWindow::setTrace(std::shared_ptr<const waveform::Trace> trace) {
    setTraces({std::move(trace)});
}

// Replaces the layers at the front of the list that came from the last read and keeps those after
// them, such as added recordings. An empty list stops playback and leaves the layers alone.
void WaveformWindow::setTraces(std::vector<std::shared_ptr<const waveform::Trace>> traces) {
    stopPlaying(); // a new read
    if (traces.empty())
        return;
    const auto& trace = traces.front();
    if (trace && !trace->missingText().isEmpty())
        say(QStringLiteral("%1: %2 were read").arg(trace->title, trace->missingText()));
    // The last read's traces are replaced; as many channels as the window holds.
    const std::size_t before =
        layers_.empty() ? 0 : std::clamp<std::size_t>(readLayers_, 1, layers_.size());
    // The layers about to be replaced do not count against the limit: five layers, two of them
    // from the last read, leave MAX_LAYERS - 3 places.
    const std::size_t room = waveform::MAX_LAYERS - (layers_.size() - before);
    if (traces.size() > room) {
        say(QStringLiteral("%1 has %2 channels: the window holds %3 recordings at the most")
                .arg(trace->path)
                .arg(traces.size())
                .arg(waveform::MAX_LAYERS));
        // The surplus channels are dropped and the rest shown, where addRecording refuses the file
        // as a whole.
        traces.resize(room);
    }
    const std::size_t now = traces.size();
    // The difference goes with a trace it follows; the layers after the read's move.
    if (differenceLayer_) {
        // True for a layer the shorter read no longer covers: with before at 3 and now at 1, these
        // are layers 1 and 2.
        const auto gone = [&](std::size_t i) { return i >= now && i < before; };
        if (gone(differenceOf_.first) || gone(differenceOf_.second)) {
            layers_.erase(layers_.begin() + static_cast<std::ptrdiff_t>(*differenceLayer_));
            differenceLayer_.reset();
        } else {
            // Layers behind the read's move by now - before: with before at 2 and now at 3, layer
            // 4 becomes 5. Lower positions stay.
            const auto shift = [&](std::size_t& i) {
                if (i >= before)
                    i = i - before + now;
            };
            shift(*differenceLayer_);
            shift(differenceOf_.first);
            shift(differenceOf_.second);
        }
    }
    // The current trace follows the same move. If its channel is gone, the first trace becomes
    // current.
    if (current_ >= now && current_ < before)
        current_ = 0;
    else if (current_ >= before)
        current_ = current_ - before + now;
    waveform::Replaced replaced; // what is made of the old read is made again of the new
    for (std::size_t i = 0; i < std::min(before, now); ++i) {
        // The pair is noted before the old pointer is overwritten. Just the trace is exchanged, so
        // the layer keeps its colour, its offset and whether it is shown.
        replaced.emplace_back(layers_[i].trace, traces[i]);
        layers_[i].trace = traces[i];
    }
    if (now < before)
        layers_.erase(layers_.begin() + static_cast<std::ptrdiff_t>(now),
                      layers_.begin() + static_cast<std::ptrdiff_t>(before));
    for (std::size_t i = before; i < now; ++i) {
        // Inserted one by one, so that nextColour sees the colours just given. The first trace of
        // an empty window takes the first colour of the palette.
        const unsigned rgb = i == 0 ? waveform::PALETTE[0] : waveform::nextColour(layers_);
        layers_.insert(layers_.begin() + static_cast<std::ptrdiff_t>(i), {traces[i], 0, rgb, true});
    }
    readLayers_ = now;
    // The derived traces come before the difference, since the difference may be taken from one of
    // them.
    refreshDerived(std::move(replaced));
    refreshDifference();
    if (layers_.size() > 1)
        legend->show(layers_, current_); // it names the new file
    layersChanged(WaveformCanvas::Change::Whole);
}

// The common end of every change to the traces shown here. While batch_ is above zero, updatePanel
// merely takes note, so the canvas may report several changes at no cost.
void WaveformWindow::layersChanged(WaveformCanvas::Change change) {
    if (current_ >= layers_.size())
        current_ = 0;
    // One measurement for the whole change, whatever the canvas reports on the way.
    ++batch_;
    // The sums of the current trace first: the canvas's changes ask for the panel.
    const std::shared_ptr<const waveform::Trace> trace =
        layers_.empty() ? nullptr : layers_[current_].trace;
    summarise(trace, true); // short traces at once
    if (layers_.size() == 1)
        canvas->setTrace(layers_.front().trace);
    else
        canvas->setLayers(layers_, current_, change);
    legend->setVisible(layers_.size() > 1 && showLegend->isChecked());
    updateTitle();
    syncScrollBar();
    // The sample last read out may belong to another trace now, so the general text is shown until
    // the readout is next refreshed.
    showReadout(-1);
    updateDifferenceAction();
    summarise(trace, false); // long ones in the background, once shown
    // Taken down before updatePanel is called, which would otherwise put the measurement off
    // again. That one call covers whatever was noted meanwhile.
    --batch_;
    batchDirty_ = false;
    updatePanel();
    markers->follow(canvas->sharedTrace()); // Markers: those of the current trace
}

// Called twice by layersChanged: with atOnce before the canvas is given the traces, to finish the
// short ones on the spot, and without it afterwards, to queue the rest with summariser_.
void WaveformWindow::summarise(const std::shared_ptr<const waveform::Trace>& current, bool atOnce) {
    const auto small = [this](const waveform::Trace& trace) {
        return trace.samples.size() <= summariseAtOnce;
    };
    if (atOnce) {
        // Changing an offset or hiding a trace leaves the same trace current, and then its sums
        // are kept. For a long new one measured_ stays empty until the prepared callback delivers.
        if (current && current != measuredTrace_) {
            measured_.reset();
            measuredTrace_ = current; // the sums refer to its samples
            if (small(*current))
                measured_ = std::make_shared<const analysis::Measured>(
                    analysis::Measured{analysis::Prepared(current->summary),
                                       current->secondsPerSample, current->unitsPerCount});
        }
        for (const waveform::Layer& layer : layers_)
            if (layer.trace && small(*layer.trace))
                layer.trace->summary.build();
        return;
    }
    // The true marks the current trace, whose sums are still missing; the loop below passes false
    // for the layers.
    if (current && current == measuredTrace_ && !measured_)
        summariser_->add(current, true);
    std::vector<const waveform::Trace*> traces;
    for (const waveform::Layer& layer : layers_) {
        if (!layer.trace)
            continue;
        traces.push_back(layer.trace.get());
        summariser_->add(layer.trace, false);
    }
    // Receives what the window holds now, so traces that were removed or replaced are not on the
    // list.
    summariser_->keepOnly(traces);
}

void WaveformWindow::summariseProgress(const waveform::Trace& trace, double share) {
    canvas->update(); // what is built is drawn
    // Progress may still come in for a trace that has since left the window; it gets no message.
    const bool shown = std::any_of(layers_.begin(), layers_.end(), [&](const waveform::Layer& l) {
        return l.trace.get() == &trace;
    });
    if (!shown || trace.summary.ready())
        return;
    // A message of its own (a read's, a session's) is not overwritten.
    if (!message->text().isEmpty() && message->text() != summarisingText_)
        return;
    summarisingText_ = QStringLiteral("Summarising %1… %2%")
                           .arg(trace.title)
                           .arg(static_cast<int>(std::floor(share * 100)));
    say(summarisingText_);
}

// Blocks until the summaries of all layers are built. writeReport calls it because it cannot wait
// for the background work.
void WaveformWindow::summariseAll() const {
    for (const waveform::Layer& layer : layers_)
        if (layer.trace)
            layer.trace->summary.build();
}

// Named after the first trace, with a count of the others: three layers read "+ 2 more". With no
// layers the old title stays.
void WaveformWindow::updateTitle() {
    if (layers_.empty())
        return;
    QString title = QStringLiteral("Waveform - ") + layers_.front().trace->title;
    if (layers_.size() > 1)
        title += QStringLiteral(" + %1 more").arg(layers_.size() - 1);
    setWindowTitle(title);
}

// Returns nothing on success and the reason on failure. The list is not touched until every check
// has passed, so a failed file leaves the window's traces as they were.
std::optional<QString> WaveformWindow::addRecording(const QString& name, ReaderChoice choice) {
    // Asked before reading, so that a full window does not read a large file for nothing; the
    // number of channels can be checked just afterwards.
    if (layers_.size() >= waveform::MAX_LAYERS)
        return QStringLiteral("The window holds %1 recordings at the most")
            .arg(waveform::MAX_LAYERS);
    auto state = std::make_unique<ReadState>();
    QString why;
    const auto recording = readWhole(name, *state, why, choice);
    if (!recording)
        return why;
    if (recording->samples.empty())
        return QStringLiteral("%1 holds no samples").arg(name);
    // A trace for each channel: all of them, or none.
    std::vector<waveform::Trace> traces =
        waveform::Trace::ofEachChannel(*recording, waveform::Trace::Summarise::Later);
    if (layers_.size() + traces.size() > waveform::MAX_LAYERS)
        return QStringLiteral("%1 has %2 channels: the window holds %3 recordings at the most")
            .arg(name)
            .arg(traces.size())
            .arg(waveform::MAX_LAYERS);
    // An incomplete recording is still added, with a message on what was read.
    if (const QString missing = traces.front().missingText(); !missing.isEmpty())
        say(QStringLiteral("%1: %2 were read").arg(QFileInfo(name).fileName(), missing));
    for (waveform::Trace& trace : traces) {
        const unsigned rgb = waveform::nextColour(layers_);
        // Appended after the last read's layers, so the next setTraces keeps them.
        layers_.push_back(
            {std::make_shared<const waveform::Trace>(std::move(trace)), 0, rgb, true});
    }
    legend->show(layers_, current_);
    layersChanged(WaveformCanvas::Change::Added);
    // Reached on success alone, so files that could not be read do not enter the recent list.
    rememberRecent(name);
    return std::nullopt;
}

void WaveformWindow::chooseRecording() {
    if (!dialogs_)
        return;
    platform::FileDialogOptions options;
    options.kind = platform::FileDialogKind::Open;
    options.title = QStringLiteral("Open Recordings");
    options.filter =
        QStringLiteral("OWF recordings|*.owf *.OWF||WAV files|*.wav *.WAV||All files|*");
    // The dialog starts in the folder of the first trace, if there is one.
    if (const waveform::Trace* first = layers_.empty() ? nullptr : layers_.front().trace.get())
        options.initialDir = QFileInfo(first->path).absolutePath();
    addRecordings(dialogs_->chooseFiles(this, options));
}

// A file that fails is reported and the next one is tried, so one bad name does not hold up the
// others.
void WaveformWindow::addRecordings(const QStringList& names) {
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        if (const auto failure = addRecording(name)) {
            if (dialogs_)
                dialogs_->showError(this, *failure);
        }
    }
}

void WaveformWindow::setShown(std::size_t index, bool shown) {
    // An unknown index or an unchanged state ends here, before the legend and the canvas are
    // brought up to date for nothing.
    if (index >= layers_.size() || layers_[index].shown == shown)
        return;
    layers_[index].shown = shown;
    legend->show(layers_, current_); // the letters a formula names the shown traces by
    layersChanged(WaveformCanvas::Change::Kept);
}

void WaveformWindow::setOffset(std::size_t index, double seconds) {
    if (index >= layers_.size() || layers_[index].offset == seconds)
        return;
    layers_[index].offset = seconds;
    // The samples two traces have in common depend on their offsets, so the difference is made
    // again. It may disappear in the process, which is why layersChanged comes last.
    refreshDifference();
    layersChanged(WaveformCanvas::Change::Kept);
}

void WaveformWindow::removeLayer(std::size_t index) {
    // The first trace cannot be removed: the title, the time axis of the readout and the report's
    // file name lean on it.
    if (index == 0 || index >= layers_.size())
        return;
    eraseLayer(index);
    refreshDerived({}); // what was made of it goes with it
    legend->show(layers_, current_);
    layersChanged(WaveformCanvas::Change::Whole);
}

void WaveformWindow::setCurrent(std::size_t index) {
    if (index >= layers_.size() || index == current_)
        return;
    current_ = index; // the cursors keep their times on the new current trace
    legend->show(layers_, current_);
    layersChanged(WaveformCanvas::Change::Kept);
}

// Returning true tells Qt the key has been dealt with. With a single trace there is nothing to
// cycle, and Tab moves the focus as usual.
bool WaveformWindow::focusNextPrevChild(bool next) {
    // Tab cycles the current trace while the picture has the focus.
    if (focusWidget() == canvas && layers_.size() > 1) {
        cycleTrace(next);
        return true;
    }
    return QMainWindow::focusNextPrevChild(next);
}

void WaveformWindow::cycleTrace(bool next) {
    // The next shown trace after the current one, round the list.
    const std::size_t n = layers_.size();
    for (std::size_t step = 1; step < n; ++step) {
        // Adding n before subtracting keeps the unsigned value from wrapping: with four layers,
        // from layer 0 one step back gives (0 + 4 - 1) % 4 = 3. Steps stop short of n, so if no
        // other trace is shown, nothing happens.
        const std::size_t i = next ? (current_ + step) % n : (current_ + n - step) % n;
        if (layers_[i].shown) {
            setCurrent(i);
            return;
        }
    }
}

// Gives the reason the action is unavailable, or nothing when it can be taken. Its checks are in
// order: shown[0] and shown[1] may be used just because the size was tested first.
std::optional<QString> WaveformWindow::noDifference() const {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i].shown && (!differenceLayer_ || i != *differenceLayer_))
            shown.push_back(i);
    if (shown.size() != 2)
        return QStringLiteral("Show exactly two traces to take their difference");
    if (differenceLayer_)
        return QStringLiteral("The difference is shown already");
    if (layers_.size() >= waveform::MAX_LAYERS)
        return QStringLiteral("The window holds %1 traces at the most").arg(waveform::MAX_LAYERS);
    return whyNoDifference(layers_[shown[0]], layers_[shown[1]]);
}

std::optional<QString> WaveformWindow::whyNoDifference(const waveform::Layer& a,
                                                       const waveform::Layer& b) {
    if (a.trace->secondsPerSample != b.trace->secondsPerSample)
        return QStringLiteral("The two shown traces differ in sample period");
    double offset = 0;
    // Worked out to learn whether there is an overlap; the trace and its offset are not kept.
    if (!waveform::difference(a, b, offset))
        return QStringLiteral("With their offsets the two shown traces have no samples in common");
    return std::nullopt;
}

// Asks again although the action is disabled when there is a reason, as the action's state dates
// from the last change.
void WaveformWindow::addDifference() {
    if (const auto why = noDifference()) {
        say(*why);
        return;
    }
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i].shown)
            shown.push_back(i);
    // No difference exists at this point, so the shown layers are exactly the two that
    // noDifference accepted. The lower position is the one subtracted from.
    differenceOf_ = {shown[0], shown[1]};
    differenceLayer_ = layers_.size();
    // The layer has no trace until refreshDifference fills it in, so that call has to come before
    // the legend and layersChanged look at it.
    layers_.push_back({nullptr, 0, waveform::DIFFERENCE_RGB, true});
    layers_.back().onTop = true;
    refreshDifference();
    legend->show(layers_, current_);
    layersChanged(WaveformCanvas::Change::Added);
}

// The reason doubles as tooltip and status tip, so a disabled entry explains itself.
void WaveformWindow::updateDifferenceAction() {
    const auto why = noDifference();
    differenceAction->setEnabled(!why);
    differenceAction->setToolTip(why ? *why
                                     : QStringLiteral("The first shown trace minus the second"));
    differenceAction->setStatusTip(differenceAction->toolTip());
}

// Makes the difference anew from its two layers, after a read or an offset has changed them. It
// can erase a layer, so callers must not hold on to positions across it.
void WaveformWindow::refreshDifference() {
    if (!differenceLayer_ || *differenceLayer_ >= layers_.size())
        return;
    double offset = 0;
    auto trace =
        waveform::difference(layers_[differenceOf_.first], layers_[differenceOf_.second], offset);
    if (!trace) {
        // A new read or an offset left nothing in common: the difference goes, and the window says
        // why.
        const QString why =
            whyNoDifference(layers_[differenceOf_.first], layers_[differenceOf_.second])
                .value_or(QString());
        // Copied, because the position is still needed after differenceLayer_ is reset.
        const std::size_t gone = *differenceLayer_;
        layers_.erase(layers_.begin() + static_cast<std::ptrdiff_t>(gone));
        differenceLayer_.reset();
        // Later layers move up by one: with layer 3 gone, a current layer 4 becomes 3. If the
        // difference was current, the first trace takes over.
        if (current_ == gone)
            current_ = 0;
        else if (current_ > gone)
            --current_;
        legend->show(layers_, current_);
        say(why + QStringLiteral(": the difference was removed"));
        return;
    }
    waveform::Layer& layer = layers_[*differenceLayer_];
    layer.trace = std::move(trace);
    // The offset is the one difference() worked out for the new trace, so the legend's offsets are
    // shown again.
    layer.offset = offset;
    legend->showOffsets(layers_);
}

// Takes anything that carries URLs; whether they name local files is settled on the drop.
void WaveformWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Items are handled one by one: those without a local file are skipped, sessions are opened, and
// the rest are added as recordings. A failure is shown and the next item follows.
void WaveformWindow::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        const std::optional<QString> name = platform::localFileOf(url);
        if (!name)
            continue;
        if (session::isSessionName(*name)) {
            if (const auto failure = openSession(*name); failure && dialogs_)
                dialogs_->showError(this, *failure);
            continue;
        }
        if (const auto failure = addRecording(*name); failure && dialogs_)
            dialogs_->showError(this, *failure);
    }
    event->acceptProposedAction();
}

// Returns nothing on success and a message on failure. The summaries are completed first, so a
// report asked for right after opening a long trace does not wait on the background work.
std::optional<QString> WaveformWindow::writeReport(const QString& name) const {
    summariseAll();
    const auto trace = canvas->sharedTrace();
    const auto span = measuredSpan();
    // Checked before the span, which is also empty without a trace, so that the message gives the
    // right reason.
    if (!trace)
        return messages::cannotWrite(name, QStringLiteral("there are no samples to report"));
    if (!span) // the page measures the current trace in view
        return messages::cannotWrite(name,
                                     QStringLiteral("the current trace has no samples in view"));
    const QString where = QStringLiteral("samples %1 to %2").arg(span->first).arg(span->last);
    const QString spanText = canvas->cursors().both() ? QStringLiteral("cursors A..B, ") + where
                                                      : QStringLiteral("the view, ") + where;
    // The spectrum as the pane takes it, and every trace as the view shows it.
    report::SpectrumSettings settings;
    // The boxes keep the value in their item data and the wording in the text; the report uses
    // both.
    settings.window = static_cast<analysis::WindowKind>(spectrum->windowBox->currentData().toInt());
    settings.windowText = spectrum->windowBox->currentText();
    settings.segment = static_cast<std::size_t>(spectrum->sizeBox->currentData().toULongLong());
    report::Page page =
        report::pageFor(trace, canvas->view(), canvas->cursors(), *span, spanText, settings);
    // A single trace is already covered by pageFor, so the layers are handed over when there are
    // several.
    if (canvas->layers().size() > 1) {
        page.layers = canvas->layers();
        page.current = canvas->current();
        page.lanes = canvas->lanesShown();
    }
    // The PDF is made in memory and written in one go. If it cannot be made, the file of that name
    // has not been touched. The inner block ends the document and its buffer before the bytes are
    // used.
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
    options.title = QStringLiteral("Save Report");
    options.filter = QStringLiteral("PDF Documents|*.pdf");
    options.defaultExt = QStringLiteral(".pdf");
    // The difference has no file of its own: the report is named after the first trace's.
    const QString path = trace->path.isEmpty() ? layers_.front().trace->path : trace->path;
    options.fileName = QFileInfo(withExtension(path, u".pdf")).fileName();
    options.initialDir = QFileInfo(path).absolutePath();
    const auto name = platform::chooseFileToWrite(*dialogs_, this, options, openPaths());
    // No name means there is nothing to write, and no message is needed.
    if (!name || name->isEmpty())
        return;
    if (const auto failure = writeReport(*name))
        dialogs_->showError(this, *failure);
    else
        say(QStringLiteral("Report saved to %1").arg(*name));
}

// The span that the panel, the spectrum and the report share, with both ends included: A..B in
// either order, or else the samples in view.
std::optional<analysis::Span> WaveformWindow::measuredSpan() const {
    const waveform::Trace* trace = canvas->trace();
    if (!trace || trace->samples.empty())
        return std::nullopt;
    const waveform::Cursors& cursors = canvas->cursors();
    if (cursors.both())
        return analysis::Span{std::min(*cursors.a, *cursors.b), std::max(*cursors.a, *cursors.b)};
    // The samples whose positions lie in view.
    const auto n = static_cast<double>(trace->samples.size());
    const waveform::ViewRange view = canvas->traceView();
    // Rounded inwards: a view from 10.2 to 20.7 gives samples 11 to 20. The sums stay in double
    // until the test below, as a view left of the trace gives a negative end that an unsigned
    // index cannot hold.
    const double first = std::max(0.0, std::ceil(view.first));
    const double last = std::min(n - 1, std::floor(view.last));
    // Also true when the view is zoomed in between two samples: 10.2 to 10.8 gives 11 and 10.
    if (!(first <= last)) // the trace lies wholly beside the view
        return std::nullopt;
    return analysis::Span{static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

// Asks for a measurement in one of three ways: noted during a batch, made at once while measuring
// is quick, or put off to the event loop when the last one was slow.
void WaveformWindow::updatePanel() {
    if (batch_ > 0) { // measured once, when the change is complete
        batchDirty_ = true;
        return;
    }
    if (!lastMeasureSlow_) {
        measureNow();
        return;
    }
    // Measuring is slow here: the changes waiting in the queue are taken first
    // and measured once, so that none piles up behind another.
    if (measureQueued_)
        return;
    measureQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before measuring, so that a change arriving from then on can queue another run.
        // The run reads the view and cursors as they are now, so the latest change counts.
        measureQueued_ = false;
        measureNow();
    });
}

void WaveformWindow::measureNow() {
    // Only the computing is timed: showing the numbers costs the same for any span.
    QElapsedTimer clock;
    clock.start();
    if (showSpectrum->isChecked())
        spectrum->showSpan(canvas->sharedTrace(), measuredSpan());
    // Taken here so that the time for finding the span and checking the panel is left out; the
    // clock starts afresh for the sums.
    qint64 spent = clock.elapsed();
    const waveform::Trace* trace = canvas->trace();
    const auto span = measuredSpan();
    // A panel hidden in a visible window is not worth the work, and showing it asks again. In a
    // window that is not visible itself, the panel is still measured.
    if (panel->isVisible() || !isVisible()) {
        // Before the sums are made, a short span is measured from its samples;
        // a longer one once they are.
        const bool direct = !measured_ && span && span->size() <= waveform::READ_LIMIT;
        // A long span without sums clears the panel instead of showing old numbers; the prepared
        // callback fills it once the sums arrive.
        if (!trace || !span || (!measured_ && !direct)) {
            panel->clear();
        } else {
            ++measurements_;
            clock.restart();
            const analysis::Measurement m =
                direct ? analysis::measureOnce(trace->samples, *span, trace->secondsPerSample,
                                               trace->unitsPerCount)
                       : analysis::measure(*measured_, *span);
            spent += clock.elapsed();
            const bool shown = current_ >= layers_.size() || layers_[current_].shown;
            panel->showMeasurement(*trace, canvas->cursors(), m, canvas->cursors().both(), shown);
        }
    }
    // Judged afresh after every run, so a shorter span brings back immediate measuring.
    lastMeasureSlow_ = spent > quickMeasureMs;
}

// Fits the bar to the view. With an extent of 0 to 1000 and a view of 100 to 300, the range is 0
// to 800, the page 200, the single step 20 and the value 100.
void WaveformWindow::syncScrollBar() {
    const auto [start, length] = canvas->extent();
    const double n = start + length; // where the picture ends
    // A step of the bar is a sample, or as many as keep the bar's whole
    // numbers in range where traces lie far apart.
    scrollUnit_ = std::max(1.0, std::ceil(std::max(std::abs(start), std::abs(n)) / 1e9));
    const waveform::ViewRange& view = canvas->view();
    const double span = (view.last - view.first) / scrollUnit_;
    const int first = static_cast<int>(std::floor(start / scrollUnit_));
    // Changing the range or value would emit valueChanged, and its slot would move the view in
    // answer to the view's own change.
    const QSignalBlocker block(scrollBar);
    // The bar's end is the view's (rounded up, so that it reaches the last sample).
    scrollBar->setRange(first,
                        std::max(first, static_cast<int>(std::ceil(n / scrollUnit_ - span))));
    // At least 1, so that the bar still moves when less than one sample is in view.
    scrollBar->setPageStep(std::max(1, static_cast<int>(std::lround(span))));
    scrollBar->setSingleStep(std::max(1, static_cast<int>(std::lround(span / 10))));
    scrollBar->setValue(static_cast<int>(std::lround(view.first / scrollUnit_)));
}

// Reads out the sample under the pointer again after the view or the data has changed; -1 stands
// for no sample.
void WaveformWindow::refreshReadout() {
    showReadout(canvas->pointerInside() ? canvas->sampleAt(canvas->pointerX()) : -1);
}

// With several traces the values come from the pointer's position, since one index would mean a
// different time in each trace. The index serves a single trace.
void WaveformWindow::showReadout(long index) {
    if (layers_.size() > 1) {
        // The value of every shown trace at the pointer's time.
        const QPoint at(canvas->pointerX(), 0);
        if (index < 0 && !canvas->pointerInside()) {
            readout->setText(QStringLiteral("%1 traces").arg(layers_.size()));
            return;
        }
        const waveform::OverlayAxes axes = waveform::overlayAxes(layers_);
        const double position = canvas->positionAt(at.x());
        const waveform::Layer& first = layers_.front();
        // Positions count in samples of the first trace, so its period and offset turn them into a
        // time: position 200 with a period of 0.001 and an offset of 0.5 is 0.7 s.
        const double p0 = axes.inSeconds ? first.trace->secondsPerSample : 1.0;
        QString text = axes.inSeconds ? QStringLiteral("Time ") +
                                            analysis::siText(position * p0 + first.offset,
                                                             QStringLiteral("s"), p0)
                                      : QStringLiteral("Sample %1").arg(std::round(position));
        if (const auto lane = canvas->layerAt(canvas->pointerY())) {
            // In lanes: the trace of the lane under the pointer, as one trace alone.
            const waveform::Trace& trace = *layers_[*lane].trace;
            const waveform::LayerGeometry g = waveform::geometryOf(layers_, *lane, axes);
            // The reverse of the step in followPlayhead: position 1100 with a shift of 100 and a
            // scale of 2 is sample 500.
            const double at = std::round((position - g.shift) / g.scale);
            text += QStringLiteral("    ") + trace.title + QStringLiteral(": ");
            // Tested while still a double, before the cast to an index. Written as a negation, so
            // that a value that is not a number also gets the dash.
            if (!(at >= 0 && at < static_cast<double>(trace.samples.size())))
                text += QStringLiteral("—");
            else
                text += sampleText(trace, static_cast<long>(at));
            readout->setText(text);
            return;
        }
        for (std::size_t i = 0; i < layers_.size(); ++i) {
            if (!layers_[i].shown)
                continue;
            const waveform::Trace& trace = *layers_[i].trace;
            const waveform::LayerGeometry g = waveform::geometryOf(layers_, i, axes);
            const double at = std::round((position - g.shift) / g.scale);
            text += QStringLiteral("    ") + trace.title + QStringLiteral(": ");
            // A trace that does not reach the pointer's time keeps its place in the line with a
            // dash.
            if (!(at >= 0 && at < static_cast<double>(trace.samples.size()))) {
                text += QStringLiteral("—");
                continue;
            }
            const double counts = trace.samples[static_cast<std::size_t>(at)];
            // A unitsPerCount of zero means there is no scale to units, so the plain counts are
            // shown.
            text += trace.unitsPerCount != 0
                        ? QStringLiteral("%1 %2")
                              .arg(counts * trace.unitsPerCount, 0, 'g', 7)
                              .arg(trace.units)
                        : QStringLiteral("%1 counts").arg(analysis::countText(counts));
        }
        readout->setText(text);
        return;
    }
    const waveform::Trace* trace = canvas->trace();
    if (!trace || index < 0) {
        readout->setText(trace ? QStringLiteral("%1 samples").arg(trace->samples.size())
                               : QStringLiteral(" "));
        return;
    }
    QString text = QStringLiteral("Sample %1").arg(index);
    if (trace->secondsPerSample > 0)
        text += QStringLiteral("    Time ") +
                analysis::timeText(static_cast<double>(index), trace->secondsPerSample);
    const QString values = sampleText(*trace, index);
    // sampleText starts with "Sample N" as well. Cutting at its first run of four spaces drops
    // that part, so the time stands between the sample number and the values.
    readout->setText(text + values.mid(values.indexOf(QStringLiteral("    "))));
}

// The index must lie inside the trace; nothing is checked here, and the callers test it first.
QString WaveformWindow::sampleText(const waveform::Trace& trace, long index) {
    const double counts = trace.samples[static_cast<std::size_t>(index)];
    if (trace.derived()) // values alone: the samples are no longer counts
        return QStringLiteral("Sample %1    Value %2 %3")
            .arg(index)
            .arg(counts, 0, 'g', 7)
            .arg(trace.units)
            .trimmed();
    QString text =
        QStringLiteral("Sample %1    Counts %2").arg(index).arg(analysis::countText(counts));
    if (trace.unitsPerCount != 0)
        text += QStringLiteral("    Value %1 %2")
                    .arg(counts * trace.unitsPerCount, 0, 'g', 7)
                    .arg(trace.units);
    return text;
}

} // namespace kelvane
