// The trend window: one measurement of the chosen recordings (or of every
// recording of their units) against the files' modification times, a series a
// unit; a click on a point opens that recording; the chart saved as PNG, SVG
// or CSV.
#pragma once

#include "catalog/trend.h"
#include "waveform/trend.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace kelvane {

namespace platform {
class Dialogs;
}
class TrendCanvas;

class TrendWindow : public QWidget {
public:
    TrendWindow(std::shared_ptr<catalog::Database> db, platform::Dialogs& dialogs,
                QWidget* parent = nullptr);

    // Shows the trend of the recordings at `paths` (a path's bytes).
    void setSelection(std::vector<std::string> paths);

    // Opens a recording, as the archive window's Open does.
    std::function<void(const QString&)> open;

    // The chart as PNG or SVG (by the name's extension), and the rows as CSV,
    // each into a file chosen in a dialog; false when nothing was written.
    bool savePicture();
    bool saveCsv();

    // The rows shown, and the one behind a point of the chart.
    const std::vector<catalog::TrendRow>& rows() const { return rows_; }
    const catalog::TrendRow* rowAt(std::size_t series, std::size_t point) const;

    QComboBox* measurementBox;
    QComboBox* scopeBox; // the selected recordings, or all of their units
    TrendCanvas* canvas;
    QPushButton* savePictureButton;
    QPushButton* saveCsvButton;
    QLabel* status;

private:
    void reload();
    bool write(const QString& name, const QByteArray& bytes);

    std::shared_ptr<catalog::Database> db_;
    platform::Dialogs& dialogs_;
    std::vector<std::string> paths_;
    std::vector<catalog::TrendRow> rows_;
    std::vector<std::vector<std::size_t>> rowOf_; // a series' points' rows
};

} // namespace kelvane
