// The catalogue as a table: rows fetched a page at a time as the view shows
// them, sorted and filtered in SQL, a thumbnail from each row's envelope.
#pragma once

#include "catalog/query.h"

#include <QAbstractTableModel>
#include <QImage>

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

    explicit ArchiveModel(QObject* parent = nullptr);

    // Shows the catalogue `db` (nullptr: none).
    void setDatabase(std::shared_ptr<catalog::Database> db);
    // Filters by `text`; its error text when it cannot be read (the rows stay).
    QString setFilter(const QString& text);
    // Reads the rows again, keeping filter and order (after a scan wrote more).
    void refresh();
    // The file of row `row`, as the system's bytes turned to a name.
    QString pathAt(int row) const;
    // The path of every row the filter selects, fetched or not, in the rows'
    // order; empty when the catalogue cannot tell.
    QStringList allPaths() const;
    bool fetchedAll() const { return static_cast<std::int64_t>(rows_.size()) >= total_; }
    std::int64_t total() const { return total_; }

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

    std::shared_ptr<catalog::Database> db_;
    catalog::RowQuery query_;
    std::int64_t total_ = 0;
    std::vector<std::vector<catalog::Cell>> rows_; // those fetched so far
    mutable std::vector<QImage> thumbnails_;       // made as rows are shown
};

} // namespace kelvane
