// The catalogue as a table: rows fetched a page at a time as the view shows
// them, sorted and filtered in SQL, a thumbnail from each row's envelope. The
// queries run in the background; the rows shown stay until the next arrive.
#pragma once

#include "catalog/query.h"
#include "catalog/query_worker.h"

#include <QAbstractTableModel>
#include <QImage>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace kelvane {

class ArchiveModel : public QAbstractTableModel {
public:
    // The columns shown, by catalogue column name; "envelope" is the thumbnail.
    static const std::vector<const char*>& shownColumns();
    // The place of the catalogue column `name` among them; -1 when not shown.
    static int shownColumnOf(std::string_view name);

    // The header of the catalogue column `name`: "rms value", "rate (Hz)".
    static QString labelOf(std::string_view name);

    explicit ArchiveModel(QObject* parent = nullptr);
    ~ArchiveModel() override;

    // Shows the catalogue `db` (nullptr: none).
    void setDatabase(std::shared_ptr<catalog::Database> db);
    // Filters by `text`; its error text when it cannot be read (the rows stay).
    // The rows it selects come later, as do their count.
    QString setFilter(const QString& text);
    // Reads the rows again, keeping filter and order (after a scan wrote more).
    void refresh();
    // The file of row `row`, as the system's bytes turned to a name.
    QString pathAt(int row) const;
    // The path of every row the filter selects, fetched or not, in the rows'
    // order; empty when the catalogue cannot tell.
    QStringList allPaths() const;
    bool fetchedAll() const {
        return counted_ && static_cast<std::int64_t>(rows_.size()) >= total_;
    }
    // The rows the filter selects, and the catalogue's rows, as last counted.
    std::int64_t total() const { return total_; }
    std::int64_t all() const { return all_; }
    // No query is under way: the rows and counts are those of the filter and order.
    bool settled() const { return !pending_ && counted_; }
    // Why the last query failed; empty when it did not.
    const QString& error() const { return error_; }
    // Called when the counts (or the error) change.
    std::function<void()> countsChanged;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    static constexpr int PAGE = 256;

private:
    void reload();
    void ask(std::int64_t offset, bool count);
    void answered(catalog::QueryWorker::Answer& answer);

    std::shared_ptr<catalog::Database> db_; // for what is asked and awaited: allPaths()
    std::unique_ptr<catalog::QueryWorker> worker_;
    catalog::RowQuery query_;
    std::uint64_t generation_ = 0; // of the filter and order; answers of older ones are dropped
    bool pending_ = false;         // a page asked for has not come
    bool counted_ = false;         // the counts are the filter's
    bool more_ = false;            // the last page was full
    QString error_;
    std::int64_t total_ = 0;
    std::int64_t all_ = 0;
    std::vector<std::vector<catalog::Cell>> rows_; // those fetched so far
    mutable std::vector<QImage> thumbnails_;       // made as rows are shown
};

} // namespace kelvane
