// The markers of the recording in the waveform window: read from its label
// file when it is shown, each change written back whole at once, with Undo for
// the last changes. What a change leaves alone keeps its bytes (see
// labels::bytesOf), and Undo gives the file's bytes back. A file changed by
// another program meanwhile is read again before a change and the change made
// to what it holds, so neither side's markers are lost. Where the file cannot
// be written the markers stay here and the failure is said; Export writes them
// elsewhere.
#pragma once

#include "reading/labels.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace kelvane {

class MarkerStore {
public:
    // Reads the markers of the recording `name` (none: no recording). Returns
    // what could not be read: broken lines with their numbers, or why the file
    // cannot be read.
    QStringList open(const QString& recording);
    const QString& labelFile() const { return fileName_; }
    const std::vector<labels::Marker>& markers() const { return file_.markers; }

    // Each change is saved at once; the failure's text when the file could not
    // be written (the change is kept).
    std::optional<QString> add(std::vector<labels::Marker> markers);
    std::optional<QString> remove(std::size_t index);
    // Takes out every marker whose text is `text` and puts `markers` in, as
    // one change (one Undo): what a check makes again each time it runs.
    std::optional<QString> replace(const QString& text, std::vector<labels::Marker> markers);
    std::optional<QString> setText(std::size_t index, const QString& text);
    bool canUndo() const { return !undo_.empty(); }
    std::optional<QString> undo();
    // After a change: what the user should know besides a failure (the file had
    // been changed outside and was read again); empty when nothing.
    const QString& note() const { return note_; }

    // The markers, broken lines too, written to `name`.
    std::optional<QString> exportTo(const QString& name) const;

    // The index of the first marker starting after (before) `seconds`.
    std::optional<std::size_t> next(double seconds) const;
    std::optional<std::size_t> previous(double seconds) const;
    // The index of `marker`, or else of the first marker with its times.
    std::optional<std::size_t> find(const labels::Marker& marker) const;

    std::function<void()> changed;

private:
    // A change took `removed` away and put `added` in; undone the other way.
    struct Step {
        std::vector<labels::Marker> removed, added;
    };
    std::optional<QString> change(std::vector<labels::Marker> removed,
                                  std::vector<labels::Marker> added, bool undoing = false);
    void rereadIfChanged();
    std::optional<QString> save();

    QString fileName_;
    labels::LabelFile file_;
    QByteArray lastBytes_; // the file as last read or written here
    QString note_;
    std::deque<Step> undo_;       // last at the back
    std::size_t undoMarkers_ = 0; // the markers the steps of undo_ hold
};

} // namespace kelvane
