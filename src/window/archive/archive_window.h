// The archive window: the catalogue as a table to sort and filter (its columns
// chosen from the header's menu and remembered), scans in the background with
// progress and Cancel, and the selected recordings handed on: opened,
// compared, shown as a trend, put in a report, converted or exported, or
// checked, their verdicts kept in the catalogue.
#pragma once

#include "window/archive/batch_runner.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableView;

namespace kelvane {

namespace catalog {
class Database;
}
namespace platform {
class Dialogs;
}
class ArchiveModel;
class FilterLine;
class ScanRunner;
class TrendWindow;
struct ArchiveCheckRequest;

class ArchiveWindow : public QWidget {
public:
    explicit ArchiveWindow(QWidget* parent = nullptr);
    ~ArchiveWindow() override;

    // Shows the catalogue `file`, remembered among the recent ones; false with the
    // reason shown. One that does not exist is refused unless `create` (the default
    // catalogue and one named by --db are made; one chosen or remembered must exist).
    bool openCatalogue(const QString& file, bool create = false);
    const QString& catalogueFile() const { return file_; }
    // Asks for a catalogue to show.
    void chooseCatalogue();
    // The catalogues shown lately, the newest first.
    static QStringList recentCatalogues();
    // Scans `folder` into the catalogue in the background.
    void addFolder(const QString& folder);
    void rescan();

    // What the actions do with the chosen files: read one into the main and
    // the waveform window; show several in one waveform window.
    std::function<void(const QString&)> open;
    std::function<void(const QStringList&)> compare;
    // The ADC multiplier of conversions.
    std::function<int()> multiplier;

    // Where the window's questions go.
    void setDialogs(platform::Dialogs& dialogs) { dialogs_ = &dialogs; }

    QStringList selectedPaths() const;

    // The trend of the selected recordings, in its own window.
    void showTrend();
    TrendWindow* trendWindow() const { return trend_; }
    // On the selected recordings, each with progress and Cancel: one PDF with
    // a page each, WAV files (OWF recordings) and CSV files in a chosen folder.
    void reportSelected();
    void convertSelected();
    void exportSelected();
    // Checks the selected recordings (every one the filter selects when none
    // is) in the background, as `kelvane-cli check` does, and keeps each
    // verdict in the catalogue: asked for in a dialog, or given.
    void checkSelected();
    void checkFiles(const ArchiveCheckRequest& request);
    bool busy() const;

    // The columns: shown or hidden, from the header's menu; kept with their
    // order and widths for the next window.
    void setColumnShown(int column, bool shown);
    QMenu* columnsMenu();

    ArchiveModel* model;
    FilterLine* filter;
    QTableView* table;
    QPushButton* addFolderButton;
    QPushButton* rescanButton;
    QPushButton* openButton;
    QPushButton* compareButton;
    QPushButton* trendButton;
    QPushButton* reportButton;
    QPushButton* convertButton;
    QPushButton* exportButton;
    QPushButton* checkButton;
    QProgressBar* progress;
    QLabel* progressText;
    QLabel* countText; // "13,497 of 1,000,000 recordings"
    QPushButton* cancelButton;
    QMenu* fileMenu;
    QMenu* recentMenu;
    QAction* openCatalogueAction;

private:
    void startScan(std::vector<std::string> paths);
    void scanEnded(const QString& line, const QString& error);
    void setRunning(bool running);
    // Runs `work` in the background, `verb` ("Converted") naming it in the
    // progress line; `ended` is called once its line is shown.
    void runBatch(const QString& verb, int total,
                  std::function<BatchRunner::Outcome(BatchRunner::Reporter&)> work,
                  std::function<void()> ended = {});
    // Makes a file from each selected one in a folder the user chooses:
    // make(input, output) gives the reason it failed, or nothing.
    void runInFolder(const QString& verb, const QString& extension,
                     std::function<std::optional<QString>(const QString&, const QString&)> make);
    void saveColumns() const;
    void restoreColumns();
    void showCounts();
    void fillRecentMenu();

    platform::Dialogs* dialogs_;
    std::unique_ptr<BatchRunner> batch_;
    TrendWindow* trend_ = nullptr;
    QStringList failures_; // one for each file that failed
    QStringList notes_;

    std::shared_ptr<catalog::Database> db_;
    QString file_;
    bool readOnly_ = false; // the catalogue may not be written: shown, never scanned
    std::unique_ptr<ScanRunner> scan_;
    std::vector<std::string> folders_; // scanned in this window, for Rescan
    qint64 scanStarted_ = 0;
};

} // namespace kelvane
