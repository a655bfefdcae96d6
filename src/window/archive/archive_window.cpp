/*
 * Shows a catalogue of recordings in a sortable, filterable table and runs work on the rows
 * selected there. openCatalogue() opens the database and hands it to the model, on which the
 * table, the counts and selectedPaths() rest. Scans go through startScan() and scanEnded();
 * converting, exporting, reporting and checking go through runBatch(), which owns progress,
 * failures and the closing line. One scan or batch runs at a time: busy() is asked before a start,
 * and setRunning() sets the buttons to match. What a job needs is captured by value when it
 * starts, so it does not depend on the selection afterwards.
 */
#include "window/archive/archive_window.h"

#include "analysis/check.h"
#include "catalog/access.h"
#include "catalog/checks.h"
#include "catalog/database.h"
#include "catalog/query.h"
#include "conversion/wav_conversion.h"
#include "export/recording_export.h"
#include "platform/dialogs.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/input_names.h"
#include "reading/file_ext.h"
#include "reading/messages.h"
#include "reading/readers.h"
#include "report/report_file.h"
#include "window/archive/archive_check_dialog.h"
#include "window/archive/archive_model.h"
#include "window/archive/filter_line.h"
#include "window/archive/scan_runner.h"
#include "window/archive/trend_window.h"
#include "window/placement.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <set>

#include <sys/stat.h>

namespace kelvane {

namespace {

const QString COLUMNS_KEY = QStringLiteral("archive/columns");
const QString RECENT_KEY = QStringLiteral("archive/recentCatalogues");
// The ninth and older catalogues drop off the list when another is opened.
constexpr int RECENT_KEPT = 8;

// Long names and folders keep their beginning and end: "run_2024…_final.owf".
class MiddleElided : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base class fills the option from the model first; set before that call, the elide mode
    // could be overwritten.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
    }
};

// 1000000 as "1,000,000".
QString grouped(std::int64_t n) {
    // A fixed locale keeps the commas whatever the system's language is.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(static_cast<qlonglong>(n));
}

// The recordings of a batch, each known by its device and inode where it exists
// (through links and other spellings), else by its clean name: an output that
// is one of them is never written.
class BatchRecordings {
public:
    // A name is noted for each input, device and inode only where stat() succeeds. emplace() keeps
    // the first index when two inputs are the same file.
    explicit BatchRecordings(const QStringList& inputs) {
        for (qsizetype i = 0; i < inputs.size(); ++i) {
            struct stat st {};
            if (::stat(platform::encodeName(inputs[i]).constData(), &st) == 0)
                files_.emplace(std::pair{st.st_dev, st.st_ino}, i);
            names_.emplace(QFileInfo(inputs[i]).absoluteFilePath(), i);
        }
    }
    // The recording that `output` is, if any.
    std::optional<qsizetype> find(const QString& output) const {
        // stat() follows links, so an output that is a link to a recording is found under another
        // name. When the output exists, device and inode decide alone; the name is compared only
        // when stat() fails, as for a recording that has since been moved away.
        struct stat st {};
        if (::stat(platform::encodeName(output).constData(), &st) == 0) {
            const auto at = files_.find(std::pair{st.st_dev, st.st_ino});
            return at == files_.end() ? std::nullopt : std::optional(at->second);
        }
        const auto at = names_.find(QFileInfo(output).absoluteFilePath());
        return at == names_.end() ? std::nullopt : std::optional(at->second);
    }

private:
    std::map<std::pair<dev_t, ino_t>, qsizetype> files_;
    std::map<QString, qsizetype> names_;
};

// Why a recording is not written over by what is made of it, or of another
// recording of the batch.
QString overSource(const QString& output, const QString& what, bool itself = true) {
    // `itself` tells whether the output is the very recording being worked on or another one of
    // the batch; `what` names the thing to choose anew, a folder or a file name.
    return messages::cannotWrite(output, QStringLiteral("it is %1; choose another %2")
                                             .arg(itself ? QStringLiteral("the recording itself")
                                                         : QStringLiteral("a recording of the "
                                                                          "selection"),
                                                  what));
}

} // namespace

// Builds the widgets, then applies the stored column layout, then connects the signals that store
// it. No catalogue is open yet, so the model has no worker and the sorting set here only prepares
// its query.
ArchiveWindow::ArchiveWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(&platform::standardDialogs()) {
    setWindowTitle(QStringLiteral("Archive - Kelvane"));
    resize(1100, 600);
    keepFrameOnScreen(this, true); // a small screen shrinks it
    model = new ArchiveModel(this);
    filter = new FilterLine(this);
    // The return value matters: setFilter() gives back the error text, or an empty string when the
    // filter was taken.
    filter->apply = [this](const QString& text) { return model->setFilter(text); };

    table = new QTableView(this);
    table->setModel(model);
    table->setSortingEnabled(true);
    table->sortByColumn(1, Qt::AscendingOrder);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setDragEnabled(true);
    table->setDragDropMode(QAbstractItemView::DragOnly);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The 24 pixel high thumbnails get a row of 26, and the 96 pixel wide ones a column of 104,
    // which leaves a little space around them.
    table->verticalHeader()->setDefaultSectionSize(26);
    table->verticalHeader()->hide();
    table->setIconSize(QSize(96, 24));
    table->setColumnWidth(0, 104);
    // The table does not take ownership of a column's delegate, so it is made the table's child.
    // One object serves both columns.
    auto* elided = new MiddleElided(table);
    for (const char* column : {"name", "folder"})
        table->setItemDelegateForColumn(ArchiveModel::shownColumnOf(column), elided);
    connect(table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (open)
            open(model->pathAt(index.row()));
    });

    auto button = [this](const char* text) {
        return new QPushButton(QString::fromLatin1(text), this);
    };
    addFolderButton = button("Add Folder...");
    rescanButton = button("Rescan");
    openButton = button("Open");
    compareButton = button("Compare");
    trendButton = button("Trend...");
    reportButton = button("Report...");
    convertButton = button("Convert...");
    exportButton = button("Export...");
    checkButton = button("Check...");
    cancelButton = button("Cancel");
    progress = new QProgressBar(this);
    progressText = new QLabel(this);
    countText = new QLabel(this);
    cancelButton->setEnabled(false);
    model->countsChanged = [this] { showCounts(); };

    // The filter line takes the keys when the window opens, and again on Ctrl+F.
    filter->edit->setFocus();
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        filter->edit->setFocus(Qt::ShortcutFocusReason);
        filter->edit->selectAll();
    });

    auto* menuBar = new QMenuBar(this);
    fileMenu = menuBar->addMenu(QStringLiteral("&File"));
    openCatalogueAction = fileMenu->addAction(QStringLiteral("&Open Catalogue..."), this,
                                              [this] { chooseCatalogue(); });
    recentMenu = fileMenu->addMenu(QStringLiteral("&Recent Catalogues"));
    // Filled anew at every opening, as the list lives in the settings and may have changed since.
    connect(recentMenu, &QMenu::aboutToShow, this, [this] { fillRecentMenu(); });
    fillRecentMenu();
    fileMenu->addSeparator();
    fileMenu->addAction(QStringLiteral("&Close"), this, [this] { close(); })
        ->setShortcut(QKeySequence::Close);

    // A default that the window's owner can replace; convertSelected() asks it at the start of a
    // conversion.
    multiplier = [] { return conversion::DEFAULT_MULTIPLIER; };
    connect(addFolderButton, &QPushButton::clicked, this, [this] {
        if (const auto folder = dialogs_->chooseFolder(this, QStringLiteral("Add Folder")))
            addFolder(*folder);
    });
    connect(rescanButton, &QPushButton::clicked, this, [this] { rescan(); });
    connect(openButton, &QPushButton::clicked, this, [this] {
        const QStringList paths = selectedPaths();
        if (!paths.isEmpty() && open)
            open(paths.first());
    });
    connect(compareButton, &QPushButton::clicked, this, [this] {
        const QStringList paths = selectedPaths();
        if (!paths.isEmpty() && compare)
            compare(paths);
    });
    connect(trendButton, &QPushButton::clicked, this, [this] { showTrend(); });
    connect(reportButton, &QPushButton::clicked, this, [this] { reportSelected(); });
    connect(convertButton, &QPushButton::clicked, this, [this] { convertSelected(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { exportSelected(); });
    connect(checkButton, &QPushButton::clicked, this, [this] { checkSelected(); });
    // Both runners are kept after they end, so either pointer may be set with nothing running.
    // Cancelling is a request: the work stops at its next look at the reporter, and its finished
    // handler then resets the buttons.
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        if (scan_)
            scan_->cancel();
        if (batch_)
            batch_->cancel();
    });

    // The header's menu: a column shown or hidden; order and widths by dragging.
    QHeaderView* header = table->horizontalHeader();
    header->setSectionsMovable(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu is built anew for each click, so its ticks show the present state, and it
        // deletes itself on closing.
        QMenu* menu = columnsMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(table->horizontalHeader()->mapToGlobal(at));
    });
    // Shown when chosen in that menu.
    for (const char* column : {"channels", "sample_format"})
        header->setSectionHidden(ArchiveModel::shownColumnOf(column), true);
    // Comes after the default hiding, so a stored layout overrides it, and before the connections
    // below, so that setting up the header does not write to the settings.
    restoreColumns();
    connect(header, &QHeaderView::sectionMoved, this, [this] { saveColumns(); });
    connect(header, &QHeaderView::sectionResized, this, [this] { saveColumns(); });
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this] { saveColumns(); });

    auto* actions = new QHBoxLayout;
    for (QPushButton* b : {addFolderButton, rescanButton, openButton, compareButton, trendButton,
                           reportButton, convertButton, exportButton, checkButton})
        actions->addWidget(b);
    actions->addStretch(1);
    auto* status = new QHBoxLayout;
    status->addWidget(progress, 1);
    status->addWidget(progressText, 2);
    status->addWidget(cancelButton);
    status->addWidget(countText);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addLayout(actions);
    layout->addWidget(filter); // the whole width: filters grow long
    layout->addWidget(table, 1);
    layout->addLayout(status);
}

ArchiveWindow::~ArchiveWindow() = default;

// The window's state changes only after the database has opened; until then a failure returns with
// the former catalogue still shown. The reason is left in progressText, where chooseCatalogue()
// and the recent menu pick it up for their message. `create` skips the test that the file exists.
bool ArchiveWindow::openCatalogue(const QString& file, bool create) {
    QString why;
    if (!create && !QFileInfo::exists(file)) {
        progressText->setText(file + QStringLiteral(": ") + platform::systemError(ENOENT));
        return false;
    }
    const std::string bytes = platform::encodeName(file).toStdString();
    // A catalogue that may not be written is only read, as its schema is.
    const bool readOnly = !catalog::mayWrite(bytes);
    auto db = catalog::Database::open(bytes, why, readOnly);
    if (!db) {
        progressText->setText(file + QStringLiteral(": ") + why);
        return false;
    }
    file_ = file;
    readOnly_ = readOnly;
    // Sets the buttons again because readOnly_ has just changed: a read-only catalogue disables
    // adding, rescanning and checking even when nothing runs.
    setRunning(busy());
    db_ = std::move(db);
    if (trend_) { // it showed the catalogue before this one
        // Deleted through the event loop, as the trend window may still have events to handle.
        // With the pointer cleared, showTrend() makes a new one on the new catalogue.
        trend_->deleteLater();
        trend_ = nullptr;
    }
    // Otherwise Rescan would read the former catalogue's folders into this one.
    folders_.clear(); // those of the catalogue before
    model->setDatabase(db_);
    filter->applyNow();
    progressText->clear();
    countText->clear();
    setWindowTitle(QStringLiteral("%1 - Archive - Kelvane").arg(file));
    QStringList recent = recentCatalogues();
    // Removing before prepending moves a known file to the front instead of listing it twice.
    recent.removeAll(file);
    recent.prepend(file);
    QSettings().setValue(RECENT_KEY, QStringList(recent.mid(0, RECENT_KEPT)));
    return true;
}

void ArchiveWindow::chooseCatalogue() {
    platform::FileDialogOptions options;
    options.title = QStringLiteral("Open Catalogue");
    options.filter = QStringLiteral("Catalogues|*.sqlite *.db||All Files|*");
    // Starts in the folder of the open catalogue; with none open the choice is left to the dialog.
    options.initialDir = file_.isEmpty() ? QString() : QFileInfo(file_).absolutePath();
    if (const auto name = dialogs_->chooseFile(this, options); name && !name->isEmpty())
        if (!openCatalogue(*name))
            dialogs_->showError(this, progressText->text());
}

QStringList ArchiveWindow::recentCatalogues() {
    return QSettings().value(RECENT_KEY).toStringList();
}

void ArchiveWindow::fillRecentMenu() {
    recentMenu->clear();
    for (const QString& file : recentCatalogues())
        recentMenu->addAction(file, this, [this, file] {
            if (!openCatalogue(file))
                dialogs_->showError(this, progressText->text());
        });
    recentMenu->setEnabled(!recentMenu->isEmpty());
}

// Called by the model when counts arrive or a query fails. An error takes the place of the counts,
// as they would belong to an earlier query.
void ArchiveWindow::showCounts() {
    if (!model->error().isEmpty()) {
        countText->setText(model->error());
        return;
    }
    const std::int64_t all = model->all(), selected = model->total();
    // With a filter the line reads "1,200 of 5,000 recordings"; when the filter leaves nothing
    // out, just "5,000 recordings".
    QString line =
        selected == all ? grouped(all) : grouped(selected) + QStringLiteral(" of ") + grouped(all);
    line += all == 1 ? QStringLiteral(" recording") : QStringLiteral(" recordings");
    if (readOnly_)
        line += QStringLiteral(" (read only)");
    countText->setText(line);
}

// The view knows only the rows fetched so far. With 256 rows of 10,000 fetched and all 256
// selected, the result is the 10,000 paths the filter selects, in the table's order. Before the
// count has arrived fetchedAll() is false as well, so the catalogue is asked then too.
QStringList ArchiveWindow::selectedPaths() const {
    QStringList paths;
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    // Every row selected, more than have been fetched: every row the filter
    // selects, asked of the catalogue.
    if (!rows.isEmpty() && rows.size() == model->rowCount() && !model->fetchedAll())
        return model->allPaths();
    for (const QModelIndex& index : rows)
        paths << model->pathAt(index.row());
    return paths;
}

// Remembers the folder once for Rescan, then scans this folder alone. The bytes are compared, so
// two spellings of one folder count as two.
void ArchiveWindow::addFolder(const QString& folder) {
    const std::string bytes = platform::encodeName(folder).toStdString();
    if (std::find(folders_.begin(), folders_.end(), bytes) == folders_.end())
        folders_.push_back(bytes);
    startScan({bytes});
}

// The folders added since the catalogue was opened come first; if there are none, the catalogue
// itself is asked for its top folders.
void ArchiveWindow::rescan() {
    if (!folders_.empty()) {
        startScan(folders_);
        return;
    }
    // The folders the catalogue holds at the top.
    if (db_) {
        QString why;
        startScan(catalog::topFolders(*db_, why));
    }
}

bool ArchiveWindow::busy() const {
    return (scan_ && scan_->running()) || (batch_ && batch_->running());
}

// Reports, conversions and exports only read the catalogue's rows, so a read-only catalogue does
// not hinder them. Adding, rescanning and checking write to it and need it writable as well as
// idle.
void ArchiveWindow::setRunning(bool running) {
    cancelButton->setEnabled(running);
    for (QPushButton* b : {reportButton, convertButton, exportButton})
        b->setEnabled(!running);
    for (QPushButton* b : {addFolderButton, rescanButton, checkButton})
        b->setEnabled(!running && !readOnly_);
}

// Does nothing without a file, on a read-only catalogue, with no folders, or while a job runs. The
// last test also makes it right to replace scan_: the runner destroyed there is no longer working.
void ArchiveWindow::startScan(std::vector<std::string> paths) {
    if (file_.isEmpty() || readOnly_ || paths.empty() || busy())
        return;
    scan_ = std::make_unique<ScanRunner>(this);
    scanStarted_ = QDateTime::currentMSecsSinceEpoch();
    // A range of 0 to 0 makes Qt show a moving bar without a percentage, until the first progress
    // report brings the total.
    progress->setRange(0, 0);
    progressText->setText(QStringLiteral("Looking for recordings..."));
    setRunning(true);
    scan_->progress = [this](const catalog::ScanProgress& p) {
        // At least one millisecond is assumed, so the division below cannot be by zero. With 200
        // of 1000 files done after 4 s, the rate is 50 files/s and 800 / 50 = 16 s are left.
        const double seconds =
            std::max<qint64>(1, QDateTime::currentMSecsSinceEpoch() - scanStarted_) / 1000.0;
        const double rate = p.done / seconds;
        // The counts are 64 bits wide but the bar takes an int, so both are capped at INT_MAX. The
        // text shows them uncapped.
        progress->setRange(0, static_cast<int>(std::min<std::int64_t>(p.total, INT_MAX)));
        progress->setValue(static_cast<int>(std::min<std::int64_t>(p.done, INT_MAX)));
        const double left = rate > 0 ? (p.total - p.done) / rate : 0;
        progressText->setText(QStringLiteral("%1 of %2 files, %3 files/s, %4 s left")
                                  .arg(p.done)
                                  .arg(p.total)
                                  .arg(rate, 0, 'f', 0)
                                  .arg(left, 0, 'f', 0));
        model->refresh(); // rows appear while it runs
    };
    scan_->finished = [this](const catalog::ScanCounts& counts, const QString& error) {
        scanEnded(QString::fromStdString(catalog::countsLine(counts)), error);
    };
    // Started last, when both handlers are in place, so that no report is missed.
    scan_->start(platform::encodeName(file_).toStdString(), std::move(paths));
}

// The range 0 to 1 filled to 1 shows a finished bar whatever the counts were, and ends the moving
// bar of a scan that failed before its first report. An error replaces the line of counts. The
// last refresh brings in rows written after the latest progress report.
void ArchiveWindow::scanEnded(const QString& line, const QString& error) {
    progress->setRange(0, 1);
    progress->setValue(1);
    progressText->setText(error.isEmpty() ? line : error);
    setRunning(false);
    model->refresh();
}

void ArchiveWindow::showTrend() {
    const QStringList paths = selectedPaths();
    if (!db_)
        return;
    if (paths.isEmpty()) {
        progressText->setText(QStringLiteral("Select the recordings to show first"));
        return;
    }
    // One trend window is kept per catalogue and given a new selection each time. It is this
    // window's child and goes with it.
    if (!trend_) {
        trend_ = new TrendWindow(db_, *dialogs_, this);
        // An open trend window should not keep the program running once the other windows are
        // closed.
        trend_->setAttribute(Qt::WA_QuitOnClose, false);
    }
    // Handed over at every call, not just on creation, so that a handler set in the meantime is
    // taken up.
    trend_->open = open; // as Open here
    std::vector<std::string> bytes;
    for (const QString& path : paths)
        bytes.push_back(platform::encodeName(path).toStdString());
    trend_->setSelection(std::move(bytes));
    trend_->show();
    trend_->raise();
    trend_->activateWindow();
}

namespace {

// The lines of a run's failures and notes as a message can show them: the
// first few dozen, then how many more there are (a run over a whole archive
// of moved files fails a million times).
QString firstLines(const QStringList& lines) {
    // With 45 lines the first 40 are shown, followed by "… and 5 more".
    constexpr qsizetype MOST = 40;
    if (lines.size() <= MOST)
        return lines.join(u'\n');
    return lines.first(MOST).join(u'\n') +
           QStringLiteral("\n… and %1 more").arg(lines.size() - MOST);
}

} // namespace

// The frame that all batch jobs share. `work` does the files and tells of them through the
// reporter, `total` is the length of the bar, and `ended`, which may be empty, runs once the
// closing line is written. Callers check busy() first, since a new runner replaces the old one
// here. The handlers touch widgets and plain lists, so they must be called in the window's thread.
void ArchiveWindow::runBatch(const QString& verb, int total,
                             std::function<BatchRunner::Outcome(BatchRunner::Reporter&)> work,
                             std::function<void()> ended) {
    batch_ = std::make_unique<BatchRunner>(this);
    // Failures and notes are gathered per run; left in place, those of the run before would be
    // counted in the new closing line.
    failures_.clear();
    notes_.clear();
    progressText->setToolTip(QString());
    progress->setRange(0, total);
    progress->setValue(0);
    progressText->setText(QStringLiteral("0 of %1 files").arg(total));
    setRunning(true);
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    batch_->progress = [this, started](int done, int all) {
        // Taken as at least one millisecond, so that a very quick first file does not divide by
        // zero.
        const double seconds =
            std::max<qint64>(1, QDateTime::currentMSecsSinceEpoch() - started) / 1000.0;
        progress->setValue(done);
        progressText->setText(QStringLiteral("%1 of %2 files, %3 files/s")
                                  .arg(done)
                                  .arg(all)
                                  .arg(done / seconds, 0, 'f', 1));
    };
    batch_->failed = [this](const QString& text) { failures_ << text; };
    batch_->note = [this](const QString& text) { notes_ << text; };
    // Builds the closing line from the outcome and the gathered texts. Three files written, one
    // failed and a cancel give "Converted 3 files, 1 failed, cancelled"; a cancel before anything
    // was written or failed gives "Converted: cancelled".
    batch_->finished = [this, verb, ended](const BatchRunner::Outcome& outcome) {
        // Filled even after a cancel, as nothing more will come.
        progress->setValue(progress->maximum());
        setRunning(false);
        // What was written, what failed, and "cancelled" only when the work
        // stopped with some of it undone.
        QString line = outcome.stopped && outcome.written == 0 && failures_.isEmpty()
                           ? verb + QStringLiteral(": cancelled")
                           : QStringLiteral("%1 %2 files").arg(verb).arg(outcome.written);
        if (!failures_.isEmpty())
            line += QStringLiteral(", %1 failed").arg(failures_.size());
        if (outcome.stopped && (outcome.written > 0 || !failures_.isEmpty()))
            line += QStringLiteral(", cancelled");
        if (!notes_.isEmpty())
            line += QStringLiteral(", %1 %2")
                        .arg(notes_.size())
                        .arg(notes_.size() == 1 ? QStringLiteral("note") : QStringLiteral("notes"));
        progressText->setText(line);
        // Runs after the line is set because checkFiles() appends its verdicts to that text, and
        // before the error message, so the line behind the message is complete.
        if (ended)
            ended();
        // Failures open a message, with the notes after them. Notes alone do not interrupt: they
        // go into the tooltip of the closing line.
        if (!failures_.isEmpty())
            dialogs_->showError(this, firstLines(failures_ + notes_));
        else if (!notes_.isEmpty())
            progressText->setToolTip(firstLines(notes_));
    };
    // The last step, since the handlers above must be in place before the work reports anything.
    batch_->start(std::move(work));
}

// Makes one output per selected recording in a folder the user picks. `make` takes input and
// output and returns nothing on success or the text of the failure. All questions are asked before
// the batch starts, so the work itself needs no answers.
void ArchiveWindow::runInFolder(
    const QString& verb, const QString& extension,
    std::function<std::optional<QString>(const QString&, const QString&)> make) {
    const QStringList inputs = selectedPaths();
    if (inputs.isEmpty() || busy())
        return;
    // The title drops the dot from the extension: ".wav" asks for the "Folder for the WAV Files".
    const auto folder = dialogs_->chooseFolder(
        this, QStringLiteral("Folder for the %1 Files").arg(extension.mid(1).toUpper()));
    if (!folder)
        return;
    // Each output named as the command line names it, in the folder chosen;
    // never the recording itself (a recording whose name has the output's
    // extension, in its own folder), which is refused rather than offered to
    // be overwritten.
    // Nor is any other recording of the selection written over (one whose
    // name is another's output, or a link to one).
    const BatchRecordings recordings(inputs);
    // outputs and isSource run parallel to inputs: entry i of each belongs to recording i.
    QStringList outputs, existing;
    std::vector<std::optional<qsizetype>> isSource; // the recording an output is
    for (const QString& input : inputs) {
        outputs << QDir(*folder).filePath(QFileInfo(withExtension(input, extension)).fileName());
        // An output that is a recording is marked here and refused in the batch. It is kept out of
        // the overwrite question, as agreeing could not make it allowed.
        isSource.push_back(recordings.find(outputs.back()));
        if (!isSource.back() && platform::regularFileExists(outputs.back()))
            existing << outputs.back();
    }
    // One question covers all existing files, naming the first of them. Declining ends the whole
    // run with nothing written.
    if (!existing.isEmpty() &&
        !dialogs_->confirm(this,
                           existing.size() == 1
                               ? messages::existsOverwrite(existing.front())
                               : QStringLiteral("%1 files exist in %2, %3 among them. Overwrite?")
                                     .arg(existing.size())
                                     .arg(*folder, QFileInfo(existing.front()).fileName())))
        return;
    // The lists and `make` are captured by value because the work goes on after this function has
    // returned.
    runBatch(verb, static_cast<int>(inputs.size()),
             [inputs, outputs, isSource, make](BatchRunner::Reporter& reporter) {
                 std::set<QString> written;
                 BatchRunner::Outcome outcome;
                 qsizetype i = 0;
                 // Cancelling is looked at between files, so a file that has been started is
                 // finished.
                 for (; i < inputs.size() && !reporter.cancelled(); ++i) {
                     // The three refusals come in order: an output that is a recording, a name
                     // already taken in this batch, a failure of `make`. The comparison with i
                     // chooses the wording, the recording itself or another of the selection.
                     if (const auto source = isSource[static_cast<std::size_t>(i)])
                         reporter.failed(
                             overSource(outputs[i], QStringLiteral("folder"), *source == i));
                     // Two recordings of one name from two folders: the first keeps it.
                     else if (!written.insert(outputs[i]).second)
                         reporter.failed(messages::cannotWrite(
                             outputs[i], QStringLiteral("another recording of the same name "
                                                        "was written there")));
                     else if (const auto failure = make(inputs[i], outputs[i]))
                         reporter.failed(*failure);
                     else
                         ++outcome.written;
                     // Refused and failed files count as done too, so the bar reaches its end.
                     reporter.done(static_cast<int>(i + 1), static_cast<int>(inputs.size()));
                 }
                 // True only when files were left undone. A cancel during the last of 10 files
                 // leaves i at 10, and the run counts as complete.
                 outcome.stopped = i < inputs.size();
                 return outcome;
             });
}

void ArchiveWindow::convertSelected() {
    // Read once in the window, so all files of the batch are converted with the same factor even
    // if the setting changes meanwhile.
    const int factor = multiplier ? multiplier() : conversion::DEFAULT_MULTIPLIER;
    runInFolder(QStringLiteral("Converted"), QStringLiteral(".wav"),
                [factor](const QString& input, const QString& output) {
                    return conversion::convertFile(input, output, factor, ReaderChoice::ByContent);
                });
}

// Needs no setting from the window, so the function it hands over captures nothing. Naming,
// overwrite questions and refusals are those of runInFolder().
void ArchiveWindow::exportSelected() {
    runInFolder(QStringLiteral("Exported"), QStringLiteral(".csv"),
                [](const QString& input, const QString& output) {
                    return exporting::exportFile(input, output, false, ReaderChoice::ByContent);
                });
}

// Unlike the other exports this makes one PDF of all selected recordings, so a file is chosen
// instead of a folder. The name and folder offered are taken from the first recording.
void ArchiveWindow::reportSelected() {
    const QStringList inputs = selectedPaths();
    if (inputs.isEmpty() || busy())
        return;
    platform::FileDialogOptions options;
    options.kind = platform::FileDialogKind::Save;
    options.title = QStringLiteral("Save Report");
    options.filter = QStringLiteral("PDF Documents|*.pdf");
    options.defaultExt = QStringLiteral(".pdf");
    options.fileName = QFileInfo(withExtension(inputs.front(), u".pdf")).fileName();
    options.initialDir = QFileInfo(inputs.front()).absolutePath();
    const auto name = dialogs_->chooseFile(this, options);
    if (!name || name->isEmpty())
        return;
    // An existing file chosen may be one of the recordings.
    const bool replace = platform::regularFileExists(*name);
    // Refused before the question is asked, so the user is not offered to overwrite a recording. A
    // link to one is caught as well.
    if (replace && BatchRecordings(inputs).find(*name)) {
        dialogs_->showError(this, overSource(*name, QStringLiteral("name")));
        return;
    }
    if (replace && !dialogs_->confirm(this, messages::existsOverwrite(*name)))
        return;
    // Shared because the request holds only a plain pointer to the names: the copy captured by the
    // work keeps them alive for as long as it runs.
    auto names = std::make_shared<platform::InputNames>();
    for (const QString& input : inputs)
        names->add(input);
    const QString output = *name;
    runBatch(QStringLiteral("Reported"), static_cast<int>(inputs.size()),
             [names, output, replace](BatchRunner::Reporter& reporter) {
                 report::FileRequest request;
                 request.inputs = names.get();
                 request.output = output;
                 request.force = replace;
                 request.choice = ReaderChoice::ByContent; // the rows are recordings by content
                 // A file that failed, its lines naming it; notes apart.
                 request.err = [&reporter](const std::string& text) {
                     reporter.failed(QString::fromStdString(text).trimmed());
                 };
                 request.note = [&reporter](const std::string& text) {
                     reporter.note(QString::fromStdString(text).trimmed());
                 };
                 request.progress = [&reporter, names](int done) {
                     reporter.done(done, static_cast<int>(names->size()));
                 };
                 request.cancelled = [&reporter] { return reporter.cancelled(); };
                 // writeReportFile() fills these three through the pointers in the request; they
                 // are read once it has returned.
                 bool written = false, stopped = false;
                 int pages = 0;
                 request.written = &written;
                 request.stopped = &stopped;
                 request.pages = &pages;
                 report::writeReportFile(request);
                 // What runBatch() counts as written is here the number of pages, or 0 when no
                 // file was written. A report cancelled without a file or a failure therefore ends
                 // as "Reported: cancelled".
                 return BatchRunner::Outcome{written ? pages : 0, stopped};
             });
}

// The conditions are tested before the dialog, so it does not open for a check that could not be
// stored. checkFiles() tests them again, because events are handled while the dialog is open and
// the state may have changed.
void ArchiveWindow::checkSelected() {
    if (busy() || readOnly_ || !db_)
        return;
    ArchiveCheckDialog dialog(*dialogs_, this);
    if (dialog.exec() == QDialog::Accepted)
        checkFiles(dialog.request());
}

// Checks recordings against limits, a mask or both, and stores a verdict for each one that could
// be read and checked. The check is built first, in the window, so a bad limits file or reference
// is reported before the batch starts.
void ArchiveWindow::checkFiles(const ArchiveCheckRequest& request) {
    if (busy() || readOnly_ || !db_)
        return;
    QStringList inputs = selectedPaths();
    if (inputs.isEmpty())
        inputs = model->allPaths(); // nothing selected: what the filter shows
    if (inputs.isEmpty())
        return;
    QString name, why;
    auto check = checkOf(request, name, why);
    if (!check) {
        dialogs_->showError(this, why);
        return;
    }
    // The verdicts are written on a connection of the work's own, a batch
    // of files to a transaction.
    struct Tally {
        // Atomic and shared: the work adds to the counts and the closing handler reads them, each
        // through its own copy of the pointer.
        std::atomic<int> passed{0}, failed{0};
    };
    auto tally = std::make_shared<Tally>();
    const std::string catalogue = platform::encodeName(file_).toStdString();
    const QString catalogueName = file_;
    runBatch(
        QStringLiteral("Checked"), static_cast<int>(inputs.size()),
        [inputs, check = std::move(*check), name = name.toStdString(), catalogue, catalogueName,
         tally](BatchRunner::Reporter& reporter) {
            BatchRunner::Outcome outcome;
            QString why;
            const auto db = catalog::Database::open(catalogue, why);
            // Without a connection no verdict could be kept, so the work ends before the first
            // recording is read.
            if (!db) {
                reporter.failed(catalogueName + QStringLiteral(": ") + why);
                return outcome;
            }
            // 600 readable files are stored as 256, 256 and, after the loop, 88.
            constexpr std::size_t BATCH = 256;
            std::vector<catalog::CheckRow> rows;
            int passed = 0, failed = 0;
            bool stored = true;
            // Writes the gathered rows and adds them to the counts only when that succeeded, so
            // the totals speak of stored verdicts. After a failure `stored` stays false: the loop
            // ends, the error is reported once, and the last call writes nothing more.
            auto store = [&] {
                if (stored && !catalog::storeChecks(*db, rows, why)) {
                    reporter.failed(catalogueName + QStringLiteral(": ") + why);
                    stored = false;
                }
                if (stored) {
                    outcome.written += static_cast<int>(rows.size());
                    tally->passed += passed;
                    tally->failed += failed;
                }
                rows.clear();
                passed = failed = 0;
            };
            // One state serves all files of the loop.
            ReadState state;
            qsizetype i = 0;
            for (; i < inputs.size() && stored && !reporter.cancelled(); ++i) {
                const QString& input = inputs[i];
                const auto read = readWhole(input, state, why, ReaderChoice::ByContent);
                // A recording that cannot be read or checked gets no row and so no verdict; it is
                // reported as a failure and the loop goes on. "Failed" in the closing line means
                // these, while files that miss the limits are counted among the verdicts.
                const auto result = read ? analysis::check(*read, check, why) : std::nullopt;
                if (!read) {
                    reporter.failed(why);
                } else if (!result) {
                    reporter.failed(input + QStringLiteral(": ") + why);
                } else {
                    QStringList texts;
                    for (const QString& text : analysis::failures(check, *result))
                        texts << text;
                    // The failures are joined into one text, which the model later shows as the
                    // tooltip of the verdict column.
                    rows.push_back({platform::encodeName(input).toStdString(), name, result->pass(),
                                    texts.join(QStringLiteral("; ")).toStdString()});
                    // The conditional chooses which of the two counters is raised.
                    ++(result->pass() ? passed : failed);
                }
                if (rows.size() >= BATCH)
                    store();
                reporter.done(static_cast<int>(i + 1), static_cast<int>(inputs.size()));
            }
            // Stores the last rows, fewer than a full batch. It runs after a cancel too, so
            // verdicts already reached are kept.
            store();
            outcome.stopped = i < inputs.size();
            return outcome;
        },
        [this, tally] {
            // The verdicts: in the line, and in the table's column.
            if (tally->passed + tally->failed > 0)
                progressText->setText(progressText->text() +
                                      QStringLiteral("; verdicts: %1 pass, %2 fail")
                                          .arg(tally->passed.load())
                                          .arg(tally->failed.load()));
            model->refresh();
        });
}

// Lists the model's columns with a tick for those shown. The path is not among them, as
// columnCount() leaves it out. The caller sees to deleting the menu.
QMenu* ArchiveWindow::columnsMenu() {
    auto* menu = new QMenu(this);
    QHeaderView* header = table->horizontalHeader();
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString title = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        QAction* action = menu->addAction(title.isEmpty() ? QStringLiteral("thumbnail") : title);
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(column));
        // Connected after setChecked(), so that ticking the boxes while building the menu does not
        // count as a choice.
        connect(action, &QAction::toggled, this,
                [this, column](bool shown) { setColumnShown(column, shown); });
    }
    return menu;
}

// Hides or shows one column and stores the layout. With 19 of 20 columns hidden, hiding the last
// is refused without a message.
void ArchiveWindow::setColumnShown(int column, bool shown) {
    QHeaderView* header = table->horizontalHeader();
    // One column stays, or the header could not be found again.
    if (!shown && header->count() - header->hiddenSectionCount() <= 1)
        return;
    header->setSectionHidden(column, !shown);
    saveColumns();
}

// The header's state holds the order, widths, hidden columns and sort indicator together, so one
// value covers whatever has changed.
void ArchiveWindow::saveColumns() const {
    QSettings().setValue(COLUMNS_KEY, table->horizontalHeader()->saveState());
}

// A missing or unreadable state leaves the layout to the defaults, and a header whose column count
// no longer agrees with the model is not used for sorting.
void ArchiveWindow::restoreColumns() {
    const QByteArray state = QSettings().value(COLUMNS_KEY).toByteArray();
    QHeaderView* header = table->horizontalHeader();
    if (state.isEmpty() || !header->restoreState(state) || header->count() != model->columnCount())
        return;
    // Gives the model the restored order, so that the rows agree with the arrow in the header.
    table->sortByColumn(header->sortIndicatorSection(), header->sortIndicatorOrder());
}

} // namespace kelvane
