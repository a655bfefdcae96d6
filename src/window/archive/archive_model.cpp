/*
 * Serves catalogue rows to a table view out of pages that a background worker fetches. A change of
 * filter or order goes into query_, and reload() raises generation_ and asks for the first page
 * and the counts; fetchMore() asks for later pages. Answers are queued to this object's thread,
 * where answered() drops those of an older generation and otherwise replaces or extends rows_.
 * thumbnails_ runs parallel to rows_ and is filled as data() is asked for pictures. Cells are
 * found by their place in SHOWN, so the list and the query's columns must keep the same order.
 */
#include "window/archive/archive_model.h"

#include "catalog/checks.h"
#include "platform/file_names.h"
#include "waveform/thumbnail.h"

#include <QColor>
#include <QDateTime>
#include <QMetaObject>
#include <QMimeData>
#include <QUrl>

#include <limits>
#include <optional>

namespace kelvane {

namespace {

// The size of the picture made for column 0; ArchiveWindow sets its table's icon size to the same
// 96 by 24.
constexpr QSize THUMBNAIL(96, 24);

// The catalogue column behind each shown one ("verdict": the latest check's);
// "path" last, for opening.
const std::vector<const char*> SHOWN = {
    "envelope",     "name",       "verdict",         "folder",        "serial",
    "test_type",    "units",      "sample_period_s", "samples",       "duration_s",
    "min_value",    "max_value",  "mean_value",      "rms_value",     "ac_rms_value",
    "frequency_hz", "duty_cycle", "channels",        "sample_format", "mtime_ns",
    "path"};

// The query's column of the shown column `name`.
int queryColumnOf(std::string_view name) {
    return name == "verdict" ? catalog::VERDICT_COLUMN : catalog::columnIndex(name);
}

} // namespace

// Underscores become spaces unless a column has a label of its own: "test_type" reads "test type".
// The envelope's label is empty, and the window's column menu puts "thumbnail" in its place.
QString ArchiveModel::labelOf(std::string_view column) {
    const QString name = QString::fromLatin1(column.data(), static_cast<qsizetype>(column.size()));
    if (name == QLatin1String("envelope"))
        return QString();
    // display() shows the inverse of the stored period, so the header speaks of a rate.
    if (name == QLatin1String("sample_period_s"))
        return QStringLiteral("rate (Hz)");
    if (name == QLatin1String("mtime_ns"))
        return QStringLiteral("modified");
    return QString(name).replace(u'_', u' ');
}

namespace {

// The text of a cell by its stored type, with a few columns treated by name. A null shows as an
// empty string.
QVariant display(const catalog::Cell& cell, const char* column) {
    const std::string_view name = column;
    switch (cell.type) {
    case catalog::Cell::Null:
        return QString();
    case catalog::Cell::Integer:
        // Nanoseconds are divided down to the milliseconds Qt takes: 1,700,000,000,123,456,789
        // becomes 1,700,000,000,123. The text then shows whole seconds.
        if (name == "mtime_ns")
            return QDateTime::fromMSecsSinceEpoch(cell.integer / 1'000'000)
                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return QString::number(cell.integer);
    case catalog::Cell::Real:
        // A period of 0.0005 s shows as "2000". Zero or a negative period gives no text rather
        // than a division by zero.
        if (name == "sample_period_s")
            return cell.real > 0 ? QString::number(1 / cell.real, 'g', 6) : QString();
        return QString::number(cell.real, 'g', 6);
    case catalog::Cell::Text:
        // These three hold file names as the system's bytes, so they go through decodeName();
        // other text is read as UTF-8.
        if (name == "path" || name == "folder" || name == "name")
            return platform::decodeName(cell.bytes);
        return QString::fromStdString(cell.bytes);
    case catalog::Cell::Blob:
        return QVariant();
    }
    return QVariant();
}

// The samples a row holds and its header announced, when it holds fewer:
// a recording cut short.
std::optional<std::pair<std::int64_t, std::int64_t>>
cutShort(const std::vector<catalog::Cell>& row) {
    // The place of "samples" is looked up once, as SHOWN does not change. The cell at SHOWN.size()
    // is the announced count, the first of the two columns the constructor adds.
    static const auto samples = static_cast<std::size_t>(ArchiveModel::shownColumnOf("samples"));
    const catalog::Cell& held = row[samples];
    const catalog::Cell& announced = row[SHOWN.size()];
    // Both counts must be known integers. Of 1000 announced samples, 800 held give the pair (800,
    // 1000); 1000 held or more give nothing.
    if (held.type != catalog::Cell::Integer || announced.type != catalog::Cell::Integer ||
        held.integer >= announced.integer)
        return std::nullopt;
    return std::pair{held.integer, announced.integer};
}

} // namespace

const std::vector<const char*>& ArchiveModel::shownColumns() {
    return SHOWN;
}

int ArchiveModel::shownColumnOf(std::string_view name) {
    for (std::size_t i = 0; i < SHOWN.size(); ++i)
        if (name == SHOWN[i])
            return static_cast<int>(i);
    return -1;
}

// Builds the column list that rows are read by. SHOWN has 21 entries, so a row holds the path at
// 20, the announced samples at 21 and the failures at 22; cutShort() and data() count on these
// places.
ArchiveModel::ArchiveModel(QObject* parent) : QAbstractTableModel(parent) {
    for (const char* column : SHOWN)
        query_.columns.push_back(queryColumnOf(column));
    // After path: the samples the header announces, to mark a recording cut
    // short, and the failures of the latest check.
    query_.columns.push_back(catalog::columnIndex("samples_expected"));
    query_.columns.push_back(catalog::FAILED_COLUMN);
    query_.sortColumn = catalog::columnIndex("name");
}

ArchiveModel::~ArchiveModel() = default; // the worker stops before the rest goes

void ArchiveModel::setDatabase(std::shared_ptr<catalog::Database> db) {
    // The old worker goes before db_ is replaced. An answer of its that is already queued still
    // arrives, but reload() below raises the generation and answered() then drops it.
    worker_.reset();
    db_ = std::move(db);
    if (db_)
        worker_ = std::make_unique<catalog::QueryWorker>(
            db_->file(), [this](catalog::QueryWorker::Answer answer) {
                // To the window's thread; dropped there if this has gone.
                auto shared = std::make_shared<catalog::QueryWorker::Answer>(std::move(answer));
                QMetaObject::invokeMethod(
                    this, [this, shared] { answered(*shared); }, Qt::QueuedConnection);
            });
    beginResetModel();
    rows_.clear();
    thumbnails_.clear();
    total_ = all_ = 0;
    endResetModel();
    reload();
}

// The filter is parsed before anything is changed, so a text with an error leaves query_ and the
// rows as they are. An empty return means it was accepted.
QString ArchiveModel::setFilter(const QString& text) {
    catalog::Filter filter = catalog::parseFilter(text);
    if (!filter.error.isEmpty())
        return filter.error;
    query_.filter = std::move(filter);
    reload();
    return QString();
}

void ArchiveModel::refresh() {
    reload();
}

// Starts over from the first page. Raising the generation makes answers still under way stale; the
// shown rows are left alone until the new first page replaces them.
void ArchiveModel::reload() {
    ++generation_;
    counted_ = false;
    error_.clear();
    // Without a catalogue no answer will come, so pending_ must not stay set.
    if (!worker_) {
        pending_ = false;
        return;
    }
    ask(0, true);
}

// The request carries the current generation, which answered() compares on the way back. The count
// is asked with the first page alone, since it is the same for later ones.
void ArchiveModel::ask(std::int64_t offset, bool count) {
    pending_ = true;
    worker_->ask({generation_, query_, offset, PAGE, count});
}

void ArchiveModel::answered(catalog::QueryWorker::Answer& answer) {
    if (answer.generation != generation_)
        return; // of a filter or order since changed
    switch (answer.kind) {
    case catalog::QueryWorker::Answer::Rows: {
        pending_ = false;
        // A full page of 256 rows suggests that more follow; a shorter one is the last.
        more_ = static_cast<std::int64_t>(answer.rows.size()) >= PAGE;
        // A page at offset 0 replaces the rows in a model reset, with one empty image per row so
        // that the two vectors stay equal in length.
        if (answer.offset == 0) {
            beginResetModel();
            rows_ = std::move(answer.rows);
            thumbnails_.assign(rows_.size(), QImage());
            endResetModel();
            return;
        }
        // A later page must start where the rows end: with 256 rows held, only offset 256 fits. An
        // empty page is left out because beginInsertRows() needs at least one row.
        if (answer.offset != static_cast<std::int64_t>(rows_.size()) || answer.rows.empty())
            return;
        const int first = static_cast<int>(rows_.size());
        // Qt takes the last row inclusively: 10 rows added to 256 are announced as 256 to 265. The
        // announcement must come before rows_ grows.
        beginInsertRows({}, first, first + static_cast<int>(answer.rows.size()) - 1);
        for (auto& row : answer.rows)
            rows_.push_back(std::move(row));
        thumbnails_.resize(rows_.size());
        endInsertRows();
        return;
    }
    case catalog::QueryWorker::Answer::Count:
        total_ = answer.selected;
        all_ = answer.all;
        counted_ = true;
        break;
    // A failure counts as an answer: counted_ is set so that settled() becomes true, and more_ is
    // cleared so that the view does not keep asking.
    case catalog::QueryWorker::Answer::Failed:
        pending_ = false;
        more_ = false;
        counted_ = true;
        error_ = answer.why;
        break;
    }
    if (countsChanged)
        countsChanged();
}

// A row out of range gives an empty string. The path is the last entry of SHOWN and is fetched
// although the table does not show it.
QString ArchiveModel::pathAt(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return QString();
    return platform::decodeName(rows_[static_cast<std::size_t>(row)][SHOWN.size() - 1].bytes);
}

// Runs the query on db_ in the calling thread and waits for it, unlike the paged reads. Filter and
// order are those of query_, but the path is the one column asked for, as the list may be very
// long.
QStringList ArchiveModel::allPaths() const {
    QStringList paths;
    if (!db_)
        return paths;
    catalog::RowQuery query = query_;
    query.columns = {catalog::columnIndex("path")};
    std::vector<std::vector<catalog::Cell>> rows;
    QString why;
    if (!catalog::fetchRows(*db_, query, 0, std::numeric_limits<std::int64_t>::max(), rows, why))
        return paths;
    paths.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& row : rows)
        paths << platform::decodeName(row.back().bytes);
    return paths;
}

int ArchiveModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ArchiveModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(SHOWN.size()) - 1; // path is not shown
}

// The order of the tests decides what wins: the first column answers for its picture alone, a
// verdict's own tooltip and colour come before those of a recording cut short, and the plain path
// is the last tooltip tried.
QVariant ArchiveModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    const auto column = static_cast<std::size_t>(index.column());
    if (column == 0) {
        if (role != Qt::DecorationRole)
            return {};
        // The picture is made on the first request and kept, which is why thumbnails_ is mutable.
        // A page that replaces the rows clears it.
        auto& image = thumbnails_[static_cast<std::size_t>(index.row())];
        if (image.isNull())
            image = waveform::thumbnail(catalog::envelopePairs(row[0].bytes), THUMBNAIL);
        return image;
    }
    const auto cut = cutShort(row);
    // Must precede the general display below, which would show the held count alone.
    if (role == Qt::DisplayRole && cut && SHOWN[column] == std::string_view("samples"))
        return QStringLiteral("%1 of %2").arg(cut->first).arg(cut->second);
    if (role == Qt::DisplayRole)
        return display(row[column], SHOWN[column]);
    const bool verdict = SHOWN[column] == std::string_view("verdict");
    const catalog::Cell& failed = row[SHOWN.size() + 1];
    if (verdict && role == Qt::ToolTipRole && failed.type == catalog::Cell::Text)
        return QString::fromStdString(failed.bytes);
    if (verdict && role == Qt::ForegroundRole && row[column].bytes == "fail")
        return QColor(Qt::darkRed);
    if (role == Qt::ToolTipRole && cut)
        return QStringLiteral("%1\nCut short: %2 of the %3 samples its header announces")
            .arg(pathAt(index.row()))
            .arg(cut->first)
            .arg(cut->second);
    if (role == Qt::ToolTipRole)
        return pathAt(index.row());
    if (role == Qt::ForegroundRole && cut)
        return QColor(Qt::darkRed);
    // Cells that are not text, nulls included, are set to the right so that numbers line up.
    if (role == Qt::TextAlignmentRole && row[column].type != catalog::Cell::Text)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant ArchiveModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return labelOf(SHOWN[static_cast<std::size_t>(section)]);
}

// Sorting is left to the query: rows_ is not reordered here, and the rows are read again from the
// first page. A negative column, Qt's sign for no sorting, is ignored like the thumbnail's.
void ArchiveModel::sort(int column, Qt::SortOrder order) {
    if (column <= 0 || column >= columnCount())
        return; // the thumbnail has no order
    query_.sortColumn = queryColumnOf(SHOWN[static_cast<std::size_t>(column)]);
    query_.descending = order == Qt::DescendingOrder;
    reload();
}

// One page is asked for at a time. The count ends the fetching where the page length cannot: of
// exactly 512 rows the second page is full too, but 512 rows held against a total of 512 stop a
// third query. Until the count is there, more_ decides alone.
bool ArchiveModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && worker_ && !pending_ && more_ &&
           (!counted_ || static_cast<std::int64_t>(rows_.size()) < total_);
}

void ArchiveModel::fetchMore(const QModelIndex& parent) {
    // The page comes later; the view asks again for the next once it is shown.
    if (canFetchMore(parent))
        ask(static_cast<std::int64_t>(rows_.size()), false);
}

Qt::ItemFlags ArchiveModel::flags(const QModelIndex& index) const {
    return QAbstractTableModel::flags(index) | Qt::ItemIsDragEnabled;
}

QStringList ArchiveModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

// A selected row can bring an index for several of its cells, so rows already seen are skipped and
// a file is listed once. The caller takes ownership of the returned object, as Qt's drag code
// does.
QMimeData* ArchiveModel::mimeData(const QModelIndexList& indexes) const {
    QList<QUrl> urls;
    QList<int> seen;
    for (const QModelIndex& index : indexes) {
        if (seen.contains(index.row()))
            continue;
        seen << index.row();
        urls << QUrl::fromLocalFile(pathAt(index.row()));
    }
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

} // namespace kelvane
