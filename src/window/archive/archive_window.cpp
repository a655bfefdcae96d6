#include "window/archive/archive_window.h"

#include "catalog/database.h"
#include "catalog/query.h"
#include "platform/file_names.h"
#include "window/archive/archive_model.h"
#include "window/archive/filter_line.h"
#include "window/archive/scan_runner.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace kelvane {

ArchiveWindow::ArchiveWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Archive - Kelvane"));
    resize(1100, 600);
    model = new ArchiveModel(this);
    filter = new FilterLine(this);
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
    table->verticalHeader()->setDefaultSectionSize(26);
    table->verticalHeader()->hide();
    table->setIconSize(QSize(96, 24));
    table->setColumnWidth(0, 104);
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
    cancelButton = button("Cancel");
    progress = new QProgressBar(this);
    progressText = new QLabel(this);
    cancelButton->setEnabled(false);

    chooseFolder = [this]() -> std::optional<QString> {
        const QString folder =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Add Folder"));
        return folder.isEmpty() ? std::nullopt : std::optional(folder);
    };
    connect(addFolderButton, &QPushButton::clicked, this, [this] {
        if (const auto folder = chooseFolder ? chooseFolder() : std::nullopt)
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
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        if (scan_)
            scan_->cancel();
    });

    auto* actions = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(addFolderButton), static_cast<QWidget*>(rescanButton),
                       static_cast<QWidget*>(openButton), static_cast<QWidget*>(compareButton)})
        actions->addWidget(w);
    actions->addWidget(filter, 1);
    auto* status = new QHBoxLayout;
    status->addWidget(progress, 1);
    status->addWidget(progressText, 2);
    status->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(actions);
    layout->addWidget(table, 1);
    layout->addLayout(status);
}

ArchiveWindow::~ArchiveWindow() = default;

bool ArchiveWindow::openCatalogue(const QString& file) {
    QString why;
    auto db = catalog::Database::open(platform::encodeName(file).toStdString(), why);
    if (!db) {
        progressText->setText(file + QStringLiteral(": ") + why);
        return false;
    }
    file_ = file;
    db_ = std::move(db);
    model->setDatabase(db_);
    filter->applyNow();
    progressText->setText(QStringLiteral("%1 recordings").arg(model->total()));
    setWindowTitle(QStringLiteral("%1 - Archive - Kelvane").arg(file));
    return true;
}

QStringList ArchiveWindow::selectedPaths() const {
    QStringList paths;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        paths << model->pathAt(index.row());
    return paths;
}

void ArchiveWindow::addFolder(const QString& folder) {
    const std::string bytes = platform::encodeName(folder).toStdString();
    if (std::find(folders_.begin(), folders_.end(), bytes) == folders_.end())
        folders_.push_back(bytes);
    startScan({bytes});
}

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

void ArchiveWindow::startScan(std::vector<std::string> paths) {
    if (file_.isEmpty() || paths.empty() || (scan_ && scan_->running()))
        return;
    scan_ = std::make_unique<ScanRunner>(this);
    scanStarted_ = QDateTime::currentMSecsSinceEpoch();
    progress->setRange(0, 0);
    progressText->setText(QStringLiteral("Looking for recordings..."));
    cancelButton->setEnabled(true);
    addFolderButton->setEnabled(false);
    rescanButton->setEnabled(false);
    scan_->progress = [this](const catalog::ScanProgress& p) {
        const double seconds =
            std::max<qint64>(1, QDateTime::currentMSecsSinceEpoch() - scanStarted_) / 1000.0;
        const double rate = p.done / seconds;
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
    scan_->start(platform::encodeName(file_).toStdString(), std::move(paths));
}

void ArchiveWindow::scanEnded(const QString& line, const QString& error) {
    progress->setRange(0, 1);
    progress->setValue(1);
    progressText->setText(error.isEmpty() ? line : error);
    cancelButton->setEnabled(false);
    addFolderButton->setEnabled(true);
    rescanButton->setEnabled(true);
    model->refresh();
}

} // namespace kelvane
