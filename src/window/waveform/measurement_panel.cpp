/*
 * Fills a three-column table from a measurement and gives its rows back as text. Rows are written
 * at a moving position, row_: showMeasurement sets it to 0, add writes one row there and steps on,
 * and the table is cut to row_ at the end, so items are reused from one measurement to the next.
 * Beside the texts, numbers_ keeps a row's unformatted numbers at the same index, and the two must
 * stay in step. text reads the texts as displayed, while copiedText takes its figures from
 * numbers_, so a copy does not depend on how the display formats them.
 */
#include "window/waveform/measurement_panel.h"

#include "analysis/measurement_text.h"
#include "analysis/si_text.h"
#include "export/number_text.h"
#include "export/recording_export.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <set>

namespace kelvane {

namespace {

using analysis::NO_VALUE;
using analysis::plainText;
using analysis::siText;

// Lets a difference without both cursors pass through the formatting as nothing instead of as a
// measured 0.
std::optional<double> maybe(bool present, double value) {
    return present ? std::optional(value) : std::nullopt;
}

} // namespace

// Both widgets are children of the panel, so Qt deletes them with it. clear() comes last because
// it uses both.
MeasurementPanel::MeasurementPanel(QWidget* parent) : QWidget(parent) {
    title = new QLabel(this);
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    table = new QTableWidget(0, 3, this);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Measure"), QStringLiteral("Counts / time"), QStringLiteral("Value")});
    table->verticalHeader()->hide();
    // A typed change would not reach numbers_, and a copy would then differ from the cell.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(title);
    layout->addWidget(table, 1);
    // Bounded: on a small screen the picture keeps its room and the table scrolls.
    setMinimumWidth(200);
    setMaximumWidth(480);
    // Ctrl+C anywhere in the panel copies the selected rows, all when none.
    auto* copying = new QAction(QStringLiteral("Copy Measurements"), this);
    copying->setShortcut(QKeySequence::Copy);
    copying->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copying, &QAction::triggered, this, [this] { copy(); });
    addAction(copying);
    // This policy builds the table's right-click menu from the table's own actions, so the action
    // is added there as well as to the panel.
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    table->addAction(copying);
    clear();
}

// Empties the table and numbers_ together, since copiedText pairs them by row. Removing the rows
// deletes their items, so the next add makes new ones.
void MeasurementPanel::clear() {
    title->setText(QStringLiteral("Measurements"));
    table->setRowCount(0);
    numbers_.clear();
    row_ = 0;
}

void MeasurementPanel::add(const QString& name, const QString& counts, const QString& value,
                           analysis::Number countsNumber, analysis::Number valueNumber) {
    if (row_ >= table->rowCount())
        table->setRowCount(row_ + 1);
    // Shrinks as well as grows: during a refill numbers_ ends at the row being written, and old
    // entries beyond it are gone.
    numbers_.resize(static_cast<std::size_t>(row_) + 1);
    numbers_[static_cast<std::size_t>(row_)] = {std::move(countsNumber), std::move(valueNumber)};
    const QString texts[] = {name, counts, value};
    for (int column = 0; column < 3; ++column) {
        QTableWidgetItem* item = table->item(row_, column);
        if (!item) {
            item = new QTableWidgetItem;
            table->setItem(row_, column, item);
        }
        item->setText(texts[column]);
        item->setFont(table->font()); // an item may have been a section's title before
        item->setTextAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                           : Qt::AlignRight | Qt::AlignVCenter);
    }
    ++row_;
}

// A title is an ordinary row with empty figures and a bold name. add has already stepped past it,
// hence row_ - 1.
void MeasurementPanel::section(const QString& name) {
    add(name, {}, {});
    QFont bold = table->font();
    bold.setBold(true);
    table->item(row_ - 1, 0)->setFont(bold);
}

// Rewrites the whole panel: the cursors, their differences, then the rows the analysis gives for
// `m`. A set cursor indexes trace.samples directly, so it must lie within them.
void MeasurementPanel::showMeasurement(const waveform::Trace& trace,
                                       const waveform::Cursors& cursors,
                                       const analysis::Measurement& m, bool ofCursors, bool shown) {
    const bool seconds = trace.secondsPerSample > 0;
    const double period = trace.secondsPerSample;
    // A factor of 0 means there is no scale to units: the conversions below then give an empty
    // text or number, not 0.
    const bool hasUnits = trace.unitsPerCount != 0;
    const QString units = trace.units;
    // A float recording's samples are the file's own values, not counts.
    const bool integers = !trace.sampleFormat.startsWith(QLatin1String("float"));
    const QString countsName = integers ? QStringLiteral("counts") : QStringLiteral("value");
    const QString countsUnit = integers ? QStringLiteral("counts") : QString();
    // Times with enough digits to tell neighbouring samples apart.
    auto time = [&](std::optional<double> samples) { return analysis::timeText(samples, period); };
    auto value = [&](std::optional<double> counts) {
        return hasUnits && counts ? siText(*counts * trace.unitsPerCount, units) : QString();
    };
    // The number behind the text of value(): at 0.5 units per count, 200 counts give 100 in the
    // trace's units.
    auto inUnits = [&](std::optional<double> counts) {
        return hasUnits && counts ? analysis::Number{*counts * trace.unitsPerCount, units}
                                  : analysis::Number{};
    };
    title->setText((ofCursors ? QStringLiteral("Cursors A..B") : QStringLiteral("Visible range")) +
                   QStringLiteral(": samples %1 to %2 of %3")
                       .arg(m.span.first)
                       .arg(m.span.last)
                       .arg(trace.title) +
                   (shown ? QString() : QStringLiteral(" (hidden)")));
    row_ = 0;

    section(QStringLiteral("Cursors"));
    for (const auto& [name, index] :
         {std::pair(QStringLiteral("A"), cursors.a), std::pair(QStringLiteral("B"), cursors.b)}) {
        // An unset cursor takes one row and a set one three, so the rows below have no fixed
        // place.
        if (!index) {
            add(name, NO_VALUE);
            continue;
        }
        const double counts = trace.samples[*index];
        const auto at = static_cast<double>(*index);
        add(name + QStringLiteral(" sample"), QString::number(*index), {},
            {at, QStringLiteral("samples")});
        add(name + QStringLiteral(" time"), time(at), {}, analysis::timeNumber(at, period));
        if (trace.derived()) // values alone: the samples are no longer counts
            add(name + QStringLiteral(" value"), {}, siText(counts, units), {}, {counts, units});
        else
            add(name + u' ' + countsName, plainText(counts), value(counts), {counts, countsUnit},
                inUnits(counts));
    }
    const bool both = cursors.both();
    // Subtracting as double keeps the sign when B lies before A: A = 500 and B = 200 give -300.
    const double dt = both ? static_cast<double>(*cursors.b) - static_cast<double>(*cursors.a) : 0;
    const double dCounts =
        both ? double(trace.samples[*cursors.b]) - double(trace.samples[*cursors.a]) : 0;
    add(QStringLiteral("\u0394t"), time(maybe(both, dt)), {},
        analysis::timeNumber(maybe(both, dt), period));
    // Two cursors on one sample have no rate. Otherwise 48 samples of 1/48000 s each give 1000 Hz;
    // without a sample period the result is 1/48 per sample.
    add(QStringLiteral("1/\u0394t"),
        both && dt != 0 ? (seconds ? siText(1 / (dt * period), QStringLiteral("Hz"))
                                   : plainText(1 / dt) + QStringLiteral(" / sample"))
                        : NO_VALUE,
        {},
        both && dt != 0
            ? analysis::Number{seconds ? 1 / (dt * period) : 1 / dt,
                               seconds ? QStringLiteral("Hz") : QStringLiteral("1/sample")}
            : analysis::Number{});
    if (trace.derived())
        add(QStringLiteral("\u0394value"), {}, both ? siText(dCounts, units) : QString(NO_VALUE),
            {}, {maybe(both, dCounts), units});
    else
        add(QStringLiteral("\u0394") + countsName, plainText(maybe(both, dCounts)),
            value(maybe(both, dCounts)), {maybe(both, dCounts), countsUnit},
            inUnits(maybe(both, dCounts)));
    // Both ends count: A = 200 and B = 500 span 301 samples, and two cursors on one sample span 1.
    const double count = std::abs(dt) + 1;
    add(QStringLiteral("Samples A..B"),
        both ? QString::number(std::llabs(static_cast<long long>(dt)) + 1) : NO_VALUE, {},
        {maybe(both, count), QStringLiteral("samples")});

    for (analysis::TextRow row : analysis::measurementRows(
             m, trace.secondsPerSample, trace.unitsPerCount, units, integers || trace.derived())) {
        // A derived trace's samples are already in its units, so a figure marked as counts moves
        // to the Value column unless a text stands there. The counts cell is emptied either way;
        // rows with another unit, such as times, pass unchanged.
        if (trace.derived() && row.countsNumber.unit == QLatin1String("counts")) {
            // Values alone, in the Value column.
            if (row.value.isEmpty()) {
                row.value = siText(row.countsNumber.number, units);
                row.valueNumber = {row.countsNumber.number, units};
            }
            row.counts.clear();
            row.countsNumber = {};
        }
        if (row.heading)
            section(row.name);
        else
            add(row.name, row.counts, row.value, row.countsNumber, row.valueNumber);
    }
    // Drops the rows left over from a longer measurement, from the table and from numbers_ alike.
    table->setRowCount(row_);
    numbers_.resize(static_cast<std::size_t>(row_));
}

QString MeasurementPanel::text() const {
    QString out = title->text() + u'\n';
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 3; ++c)
            cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
        out += cells.join(u'\t') + u'\n';
    }
    return out;
}

// The selection comes as one index per cell. The set makes of them one entry per row, in table
// order, whatever the order of selecting.
QString MeasurementPanel::copiedText() const {
    std::set<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    if (rows.empty())
        for (int r = 0; r < table->rowCount(); ++r)
            rows.insert(r);
    // A missing number still writes the tab between number and unit, so the columns after it stay
    // under their headers.
    const auto number = [](const analysis::Number& n) {
        return n.number ? QString::fromStdString(exporting::numberText(n.number)) + u'\t' + n.unit
                        : QStringLiteral("\t");
    };
    QString out = QStringLiteral("Measure\tCounts or time\tUnit\tValue\tUnit\n");
    for (const int r : rows) {
        if (static_cast<std::size_t>(r) >= numbers_.size() || !table->item(r, 0))
            continue;
        const auto& [counts, value] = numbers_[static_cast<std::size_t>(r)];
        // Missing numbers alone do not make a title: a row that shows a text in its second column
        // is kept, with empty figures.
        if (!counts.number && !value.number && table->item(r, 1)->text().isEmpty())
            continue; // a section's title
        out += table->item(r, 0)->text() + u'\t' + number(counts) + u'\t' + number(value) + u'\n';
    }
    return out;
}

void MeasurementPanel::copy() const {
    QApplication::clipboard()->setText(copiedText());
}

} // namespace kelvane
