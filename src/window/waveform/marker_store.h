// The markers of the recording in the waveform window: read from its label
// file when it is shown, each change written back whole at once, with Undo for
// the last changes. Where the file cannot be written the markers stay here and
// the failure is said; Export writes them elsewhere.
#pragma once

#include "reading/labels.h"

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
    std::optional<QString> setText(std::size_t index, const QString& text);
    bool canUndo() const { return !undo_.empty(); }
    std::optional<QString> undo();

    // The markers, broken lines too, written to `name`.
    std::optional<QString> exportTo(const QString& name) const;

    // The index of the first marker starting after (before) `seconds`.
    std::optional<std::size_t> next(double seconds) const;
    std::optional<std::size_t> previous(double seconds) const;

    std::function<void()> changed;

private:
    std::optional<QString> change(std::vector<labels::Marker> markers);
    std::optional<QString> save();

    QString fileName_;
    labels::LabelFile file_;
    std::deque<std::vector<labels::Marker>>
        undo_; // the markers before each change, last at the back
};

} // namespace kelvane
