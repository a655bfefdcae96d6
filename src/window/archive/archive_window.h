// The archive window: the catalogue as a table to sort and filter, scans in the
// background with progress and Cancel, and the selected recordings handed on to
// be opened or compared.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace kelvane {

namespace catalog {
class Database;
}
class ArchiveModel;
class FilterLine;
class ScanRunner;

class ArchiveWindow : public QWidget {
public:
    explicit ArchiveWindow(QWidget* parent = nullptr);
    ~ArchiveWindow() override;

    // Shows the catalogue `file` (made when missing); false with the reason shown.
    bool openCatalogue(const QString& file);
    // Scans `folder` into the catalogue in the background.
    void addFolder(const QString& folder);
    void rescan();

    // What the actions do with the chosen files: read one into the main and
    // the waveform window; show several in one waveform window.
    std::function<void(const QString&)> open;
    std::function<void(const QStringList&)> compare;
    // Asks for a folder to add; nullopt when none was chosen.
    std::function<std::optional<QString>()> chooseFolder;

    QStringList selectedPaths() const;

    ArchiveModel* model;
    FilterLine* filter;
    QTableView* table;
    QPushButton* addFolderButton;
    QPushButton* rescanButton;
    QPushButton* openButton;
    QPushButton* compareButton;
    QProgressBar* progress;
    QLabel* progressText;
    QPushButton* cancelButton;

private:
    void startScan(std::vector<std::string> paths);
    void scanEnded(const QString& line, const QString& error);

    std::shared_ptr<catalog::Database> db_;
    QString file_;
    std::unique_ptr<ScanRunner> scan_;
    std::vector<std::string> folders_; // scanned in this window, for Rescan
    qint64 scanStarted_ = 0;
};

} // namespace kelvane
