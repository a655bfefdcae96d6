/*
 * Shows markers in a table and reports what the user does with them, without altering them itself.
 * Rows is a model that reads straight from the caller's vector, and MarkersList is the view over
 * it. Clicks, typed texts and Delete leave through the callbacks `chosen`, `edited` and `removed`
 * with a row number, which equals the marker's index. The owner makes the change and calls show()
 * again, which may happen inside the callback.
 */
#include "window/waveform/markers_list.h"

#include "analysis/si_text.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>

namespace kelvane {

namespace {
// In the order of the columns on screen; COLUMNS is their number and must stay last.
enum Column { TIME, END, TEXT, COLUMNS };
} // namespace

// The markers as rows; each cell's text made when it is drawn.
class MarkersList::Rows : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Keeps the vector's address, not a copy. A light update keeps the selection and the scroll
    // position; another vector, number of markers or period resets the model.
    void show(const std::vector<labels::Marker>& markers, double secondsPerSample) {
        const bool samePeriod = secondsPerSample == period_;
        period_ = secondsPerSample;
        // The same markers, as many: only texts changed, the rows stay.
        if (&markers == markers_ && static_cast<int>(markers.size()) == shown_ && samePeriod) {
            // With no rows, shown_ - 1 would make an invalid index.
            if (shown_ > 0)
                emit dataChanged(index(0, 0), index(shown_ - 1, COLUMNS - 1));
            return;
        }
        // The fields change between begin and end, so that attached views drop their old indexes
        // before the number of rows differs.
        beginResetModel();
        markers_ = &markers;
        shown_ = static_cast<int>(markers.size());
        endResetModel();
    }

    // A cell has no rows of its own: the model is a flat table.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : shown_;
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : COLUMNS;
    }

    // Display and edit roles get the same value, so an editor opens with the text now shown.
    QVariant data(const QModelIndex& at, int role) const override {
        const labels::Marker* m = marker(at);
        if (!m || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        const QString seconds = QStringLiteral("s");
        switch (at.column()) {
        case TIME:
            return analysis::siText(m->start, seconds, period_);
        case END:
            return m->isPoint() ? QString() : analysis::siText(m->end, seconds, period_);
        default:
            return m->text;
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        return section == TIME  ? QStringLiteral("Time")
               : section == END ? QStringLiteral("End")
                                : QStringLiteral("Text");
    }

    Qt::ItemFlags flags(const QModelIndex& at) const override {
        if (!marker(at))
            return Qt::NoItemFlags;
        const Qt::ItemFlags fixed = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        return at.column() == TEXT ? fixed | Qt::ItemIsEditable : fixed;
    }

    // The text is handed on and not written here; it comes back through show(). That may reset the
    // model during the call, so `at` must not be used after it.
    bool setData(const QModelIndex& at, const QVariant& value, int role) override {
        if (!marker(at) || at.column() != TEXT || role != Qt::EditRole)
            return false;
        if (edited)
            edited(static_cast<std::size_t>(at.row()), value.toString());
        return true;
    }

    std::function<void(std::size_t, const QString&)> edited;

private:
    // Null for an invalid index, before the first show(), or past either count. Both are checked
    // because the vector can shrink before show() tells the views of it.
    const labels::Marker* marker(const QModelIndex& at) const {
        if (!at.isValid() || !markers_ || at.row() >= shown_ ||
            static_cast<std::size_t>(at.row()) >= markers_->size())
            return nullptr;
        return &(*markers_)[static_cast<std::size_t>(at.row())];
    }

    const std::vector<labels::Marker>* markers_ = nullptr;
    // The number of rows the views were last told of, which can differ from the vector's size
    // until the next show().
    int shown_ = 0;
    double period_ = 0; // the times' resolution
};

// The model is a child of the view and is deleted with it.
MarkersList::MarkersList(QWidget* parent) : QTableView(parent), rows_(new Rows(this)) {
    setObjectName(QStringLiteral("markers"));
    setModel(rows_);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setWordWrap(false);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& at) {
        if (chosen)
            chosen(static_cast<std::size_t>(at.row()));
    });
    rows_->edited = [this](std::size_t row, const QString& text) {
        if (edited)
            edited(row, text);
    };
}

int MarkersList::rowCount() const {
    return rows_->rowCount();
}

void MarkersList::show(const std::vector<labels::Marker>& markers, double secondsPerSample) {
    // Read first, as a reset clears the current index; it is -1 when there is none.
    const int chosenRow = currentIndex().row();
    rows_->show(markers, secondsPerSample);
    // Restored by number: after row 3 of 10 is deleted, row 3 holds the marker that followed, and
    // Delete can be pressed again. After the last row is deleted nothing is chosen.
    if (chosenRow >= 0 && chosenRow < rowCount() && currentIndex().row() != chosenRow)
        setCurrentIndex(rows_->index(chosenRow, TEXT));
}

void MarkersList::editText(std::size_t row) {
    if (row >= static_cast<std::size_t>(rowCount()))
        return;
    const QModelIndex at = rows_->index(static_cast<int>(row), TEXT);
    // The cell is made current and scrolled into view before the editor opens on it.
    setCurrentIndex(at);
    scrollTo(at);
    setFocus();
    edit(at);
}

void MarkersList::keyPressEvent(QKeyEvent* event) {
    // Only Delete: Backspace is the window's Back here as everywhere.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier &&
        state() != QAbstractItemView::EditingState && currentIndex().row() >= 0) {
        // The row is passed by value, since the callback may change the rows before it returns.
        if (removed)
            removed(static_cast<std::size_t>(currentIndex().row()));
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace kelvane
