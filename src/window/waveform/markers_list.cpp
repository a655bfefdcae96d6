#include "window/waveform/markers_list.h"

#include "analysis/si_text.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace kelvane {

namespace {
enum Column { TIME, END, TEXT };
} // namespace

MarkersList::MarkersList(QWidget* parent) : QTableWidget(0, 3, parent) {
    setObjectName(QStringLiteral("markers"));
    setHorizontalHeaderLabels(
        {QStringLiteral("Time"), QStringLiteral("End"), QStringLiteral("Text")});
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    connect(this, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (chosen)
            chosen(static_cast<std::size_t>(row));
    });
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!filling_ && item->column() == TEXT && edited)
            edited(static_cast<std::size_t>(item->row()), item->text());
    });
}

void MarkersList::show(const std::vector<labels::Marker>& markers) {
    filling_ = true;
    const int chosenRow = currentRow();
    setRowCount(static_cast<int>(markers.size()));
    const QString seconds = QStringLiteral("s");
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const labels::Marker& m = markers[i];
        const int row = static_cast<int>(i);
        auto fixed = [](const QString& text) {
            auto* item = new QTableWidgetItem(text);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            return item;
        };
        setItem(row, TIME, fixed(analysis::siText(m.start, seconds)));
        setItem(row, END, fixed(m.isPoint() ? QString() : analysis::siText(m.end, seconds)));
        setItem(row, TEXT, new QTableWidgetItem(m.text));
    }
    if (chosenRow >= 0 && chosenRow < rowCount())
        setCurrentCell(chosenRow, TEXT);
    filling_ = false;
}

void MarkersList::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
        state() != QAbstractItemView::EditingState && currentRow() >= 0) {
        if (removed)
            removed(static_cast<std::size_t>(currentRow()));
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

} // namespace kelvane
