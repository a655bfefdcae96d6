// The markers of the waveform window: its list, its actions and keys, Find
// Events, the file they are saved to as they change. The window owns one and
// places its list; the canvas draws what it is given.
#pragma once

#include "analysis/events.h"
#include "window/waveform/marker_store.h"

#include <QObject>

#include <memory>
#include <optional>
#include <variant>

class QAction;
class QLabel;
class QWidget;

namespace kelvane {

class WaveformCanvas;
class MarkersList;
namespace platform {
class Dialogs;
}
namespace waveform {
struct Trace;
}

class MarkerTools : public QObject {
public:
    // Actions go on `window`; texts for the user go to `status`.
    MarkerTools(QWidget* window, WaveformCanvas* canvas, QLabel* status);

    // The canvas's current trace: its label file is read when it is another
    // trace than before (each read makes a new one).
    void follow(const std::shared_ptr<const waveform::Trace>& trace);

    // Adds the events `settings` finds in the whole current trace as markers
    // named by their kind; the number added, or why none could be.
    std::variant<std::size_t, QString> findEvents(const analysis::EventSettings& settings);
    // Moves the view to the next or previous marker and makes it the current one.
    void goNext(bool forward);
    void goTo(std::size_t index);
    void addPointAtPointer();
    void addCursorSpan();
    // Opens the current marker's text (else the one chosen in the list) for typing.
    void editCurrentText();

    void setDialogs(platform::Dialogs& dialogs) { dialogs_ = &dialogs; }

    const MarkerStore& store() const { return store_; }
    MarkerStore& store() { return store_; }
    std::optional<std::size_t> current() const { return current_; }

    MarkersList* list;
    QAction *next, *previous, *addPoint, *addSpan, *editText, *find, *exportMarkers, *undo;

private:
    void show();
    void said(const std::optional<QString>& failure);
    void chooseExport();
    void runFindDialog();
    double secondsPerSample() const;

    QWidget* window_;
    WaveformCanvas* canvas_;
    QLabel* status_;
    platform::Dialogs* dialogs_ = nullptr;
    MarkerStore store_;
    std::shared_ptr<const waveform::Trace> trace_;
    std::optional<std::size_t> current_;
    std::optional<labels::Marker> currentMarker_; // found again after each change
    analysis::EventSettings lastSettings_;
};

} // namespace kelvane
