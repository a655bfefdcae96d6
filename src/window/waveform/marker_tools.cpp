/*
 * Turns the user's keys, clicks and searches into changes of the markers, and keeps the list and
 * the canvas in step with them. A change goes to store_, which alters and saves the markers and
 * calls show() before it returns; show() then finds the current marker again and hands the markers
 * on. What the store returns goes through said() to the status text. Markers are held in seconds
 * while the canvas works in samples, so adding, searching and moving do nothing useful until
 * follow() has given a trace with a sample period above zero.
 */
#include "window/waveform/marker_tools.h"

#include "platform/dialogs.h"
#include "waveform/markers.h"
#include "window/waveform/canvas.h"
#include "window/waveform/find_events_dialog.h"
#include "window/waveform/markers_list.h"

#include <QAction>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace kelvane {

MarkerTools::MarkerTools(QWidget* window, WaveformCanvas* canvas, QLabel* status)
    : QObject(window), window_(window), canvas_(canvas), status_(status) {
    list = new MarkersList(window);
    // The key is put on an action of the window, so it works wherever the focus is inside that
    // window; an empty key leaves an action without a shortcut.
    auto action = [this](const QString& text, QKeySequence key, auto slot) {
        auto* a = new QAction(text, window_);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        connect(a, &QAction::triggered, this, slot);
        window_->addAction(a);
        return a;
    };
    next = action(QStringLiteral("Next Marker"), Qt::Key_N, [this] { goNext(true); });
    previous = action(QStringLiteral("Previous Marker"), Qt::Key_P, [this] { goNext(false); });
    addPoint =
        action(QStringLiteral("Add Marker at Pointer"), Qt::Key_K, [this] { addPointAtPointer(); });
    addSpan = action(QStringLiteral("Add Marker of A..B"), Qt::SHIFT | Qt::Key_K,
                     [this] { addCursorSpan(); });
    editText =
        action(QStringLiteral("Edit Marker Text"), Qt::Key_F2, [this] { editCurrentText(); });
    find = action(QStringLiteral("Find Events..."), {}, [this] { runFindDialog(); });
    exportMarkers = action(QStringLiteral("Export Markers..."), {}, [this] { chooseExport(); });
    undo = action(QStringLiteral("Undo Marker Change"), QKeySequence::Undo,
                  [this] { said(store_.undo()); });
    // Called inside the store's change, before its result comes back: the list and canvas already
    // show the new markers when said() speaks or asks.
    store_.changed = [this] { show(); };
    list->chosen = [this](std::size_t i) { goTo(i); };
    list->edited = [this](std::size_t i, const QString& text) { said(store_.setText(i, text)); };
    // The current marker is forgotten before the removal, because show() runs within it: find()
    // falls back on equal times, and would otherwise make another marker with the same times the
    // current one.
    list->removed = [this](std::size_t i) {
        current_.reset();
        currentMarker_.reset();
        said(store_.remove(i));
    };
}

// Zero stands for no trace. The callers test !(x > 0), which turns away a zero, a negative and a
// NaN period alike.
double MarkerTools::secondsPerSample() const {
    return trace_ ? trace_->secondsPerSample : 0;
}

// Traces are compared by pointer, so the same recording read again counts as another trace and its
// label file is opened anew, which also empties the store's Undo.
void MarkerTools::follow(const std::shared_ptr<const waveform::Trace>& trace) {
    if (trace == trace_)
        return;
    // Set before store_.open(), which calls show() and so needs the new trace's period; the old
    // current marker is dropped first too, or it would be looked for among the new markers.
    trace_ = trace;
    current_.reset();
    currentMarker_.reset();
    const QStringList notes = store_.open(trace ? trace->path : QString());
    if (!notes.isEmpty())
        status_->setText(notes.join(QStringLiteral("; ")));
}

// The index is trusted while the marker there still equals the copy in currentMarker_. With marker
// 2 current and a new one put in before it, markers[2] differs and find() gives 3. A marker whose
// text was edited is still found by its times.
void MarkerTools::show() {
    // Markers put in or taken out before the current one move it in the list.
    const auto& markers = store_.markers();
    if (!currentMarker_)
        current_.reset();
    else if (!current_ || *current_ >= markers.size() || markers[*current_] != *currentMarker_)
        current_ = store_.find(*currentMarker_);
    // With the copy gone as well, a marker that Undo brings back later does not become current by
    // itself.
    if (!current_)
        currentMarker_.reset();
    list->show(store_.markers(), secondsPerSample());
    canvas_->setMarkers(store_.markers(), secondsPerSample(), current_);
    undo->setEnabled(store_.canUndo());
}

// Takes the result of a store change. Without a failure, the status text is replaced only when the
// store has a note, so an ordinary change leaves it alone.
void MarkerTools::said(const std::optional<QString>& failure) {
    if (!failure) {
        if (!store_.note().isEmpty())
            status_->setText(store_.note());
        return;
    }
    // A reread of the file and a failed write can come from one change; both are told, the note
    // first.
    status_->setText(store_.note().isEmpty() ? *failure
                                             : store_.note() + QStringLiteral("; ") + *failure);
    // The folder may not be writable: the markers can be written elsewhere.
    if (dialogs_ &&
        dialogs_->confirm(window_, *failure + QStringLiteral("\n\nExport the markers elsewhere?")))
        chooseExport();
}

void MarkerTools::chooseExport() {
    if (!dialogs_)
        return;
    platform::FileDialogOptions options;
    options.kind = platform::FileDialogKind::Save;
    options.title = QStringLiteral("Export Markers");
    options.filter = QStringLiteral("Label files|*.txt");
    options.defaultExt = QStringLiteral(".txt");
    options.fileName = store_.labelFile();
    const QStringList kept = trace_ ? QStringList{trace_->path} : QStringList{};
    const auto name = platform::chooseFileToWrite(*dialogs_, window_, options, kept);
    if (!name)
        return;
    // Shown in a dialog and not through said(), which would offer the export again after each
    // failed try.
    if (const auto failure = store_.exportTo(*name))
        dialogs_->showError(window_, *failure);
}

// Makes the marker current and brings it into view. An index out of range or a missing period
// leaves everything as it was.
void MarkerTools::goTo(std::size_t index) {
    if (index >= store_.markers().size() || !(secondsPerSample() > 0))
        return;
    current_ = index;
    const labels::Marker& m = store_.markers()[index];
    // A copy, since the index loses its meaning when markers are put in or taken out.
    currentMarker_ = m;
    const waveform::LayerGeometry g = canvas_->geometry();
    // A marker past the trace's ends is gone to at the end it lies beyond.
    const double lastSample =
        trace_ && !trace_->samples.empty() ? static_cast<double>(trace_->samples.size() - 1) : 0.0;
    // From seconds to a sample, kept within the trace, then to the view's coordinates by the
    // layer's scale and shift.
    auto at = [&](double seconds) {
        const double sample =
            std::clamp(waveform::markerPosition(seconds, secondsPerSample()), 0.0, lastSample);
        return sample * g.scale + g.shift;
    };
    const double start = at(m.start);
    const double end = at(m.end);
    waveform::ViewRange view = canvas_->view();
    const double width = view.last - view.first;
    // A marker already in full view stays where it is; else it is centred.
    if (start < view.first || end > view.last) {
        // The width is kept: a view of 0 to 100 and a marker from 250 to 270 give 210 to 310. A
        // marker wider than the view has its middle shown and its ends outside.
        view.first = (start + end) / 2 - width / 2;
        view.last = view.first + width;
        canvas_->setView(view);
    }
    // Selecting a row from code does not emit clicked, so `chosen` does not call goTo() again.
    list->selectRow(static_cast<int>(index));
    show();
}

// With a current marker it steps by index, so markers with equal starts are visited one after
// another. There is no wrapping: forward from index 4 of 5 does nothing.
void MarkerTools::goNext(bool forward) {
    if (!(secondsPerSample() > 0))
        return;
    std::optional<std::size_t> to;
    if (current_) {
        if (forward && *current_ + 1 < store_.markers().size())
            to = *current_ + 1;
        else if (!forward && *current_ > 0)
            to = *current_ - 1;
    } else {
        // From the middle of the view.
        const waveform::LayerGeometry g = canvas_->geometry();
        const waveform::ViewRange& view = canvas_->view();
        // The inverse of the mapping in goTo(). A view of 100 to 300 with shift 50, scale 2 and a
        // period of 0.001 s gives (200 - 50) / 2 = 75 samples, or 0.075 s.
        const double seconds =
            ((view.first + view.last) / 2 - g.shift) / g.scale * secondsPerSample();
        // Both searches are strict: a marker starting exactly at the middle is passed over either
        // way.
        to = forward ? store_.next(seconds) : store_.previous(seconds);
    }
    if (to)
        goTo(*to);
}

void MarkerTools::editCurrentText() {
    std::optional<std::size_t> row = current_;
    if (!row && list->currentIndex().isValid())
        row = static_cast<std::size_t>(list->currentIndex().row());
    if (!row || *row >= store_.markers().size()) {
        status_->setText(QStringLiteral("No marker to edit: go to one with N or P, or choose it in "
                                        "the list"));
        return;
    }
    // The list may be folded away: it shows for the typing.
    for (QWidget* part = list; part && part != window_; part = part->parentWidget())
        part->show();
    // When the typing ends, the list's `edited` callback passes the text to store_.setText().
    list->editText(*row);
}

void MarkerTools::addPointAtPointer() {
    if (!trace_ || trace_->samples.empty() || !(secondsPerSample() > 0))
        return;
    // A negative index means that the pointer gives no sample; the middle of the view is used
    // then.
    long index = canvas_->pointerInside() ? canvas_->sampleAt(canvas_->pointerX()) : -1;
    if (index < 0) {
        const waveform::LayerGeometry g = canvas_->geometry();
        const double middle = (canvas_->view().first + canvas_->view().last) / 2;
        // The view's middle may lie beyond the samples. The check for empty samples above keeps
        // the upper bound from falling below zero.
        index = std::clamp<long>(std::lround((middle - g.shift) / g.scale), 0,
                                 static_cast<long>(trace_->samples.size()) - 1);
    }
    // Start and end are the same time, which makes it a point.
    const double at = static_cast<double>(index) * secondsPerSample();
    said(store_.add({{at, at, QStringLiteral("marker")}}));
}

void MarkerTools::addCursorSpan() {
    const waveform::Cursors& c = canvas_->cursors();
    if (!c.both() || !(secondsPerSample() > 0))
        return;
    // The cursors may stand in either order: a at 900 and b at 300 with a period of 0.001 s give a
    // marker from 0.3 to 0.9 s.
    const double a = static_cast<double>(std::min(*c.a, *c.b)) * secondsPerSample();
    const double b = static_cast<double>(std::max(*c.a, *c.b)) * secondsPerSample();
    said(store_.add({{a, b, QStringLiteral("A..B")}}));
}

std::variant<std::size_t, QString>
MarkerTools::findEvents(const analysis::EventSettings& settings) {
    // Besides giving a reason, this keeps size() - 1 below from wrapping round on an empty trace.
    if (!trace_ || trace_->samples.empty())
        return QStringLiteral("No samples to search");
    if (!(secondsPerSample() > 0))
        return QStringLiteral("No usable sample period to place markers");
    if (!settings.any())
        return QStringLiteral("No detector chosen");
    // Kept for the next opening of the dialog, even when no detectors can be made from them.
    lastSettings_ = settings;
    QString why;
    const auto detectors = analysis::detectorsFor(settings, trace_->unitsPerCount,
                                                  secondsPerSample(), trace_->bits, why);
    if (!detectors)
        return why;
    const auto events =
        analysis::findEvents(trace_->samples, {0, trace_->samples.size() - 1}, *detectors);
    std::vector<labels::Marker> found;
    found.reserve(events.size());
    // Events come in samples: 2000 to 2500 at 0.001 s becomes 2.0 to 2.5 s.
    for (const analysis::Event& e : events)
        found.push_back({e.start * secondsPerSample(), e.end * secondsPerSample(),
                         QString::fromLatin1(analysis::kindName(e.kind))});
    // All go in as one change, so one Undo takes them out. With no events the store is left alone.
    // The number is returned even if the file could not be written, as the markers stay in the
    // store.
    said(store_.add(std::move(found)));
    return events.size();
}

void MarkerTools::runFindDialog() {
    FindEventsDialog dialog(window_);
    // Before the first search there are no settings to bring back, and the dialog keeps its own.
    if (lastSettings_.any())
        dialog.setSettings(lastSettings_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const auto result = findEvents(dialog.settings());
    status_->setText(std::holds_alternative<QString>(result)
                         ? std::get<QString>(result)
                         : QStringLiteral("%1 events found").arg(std::get<std::size_t>(result)));
}

} // namespace kelvane
