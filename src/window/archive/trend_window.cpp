/*
 * Reads one measurement of the chosen recordings from the catalogue and turns the rows into a
 * chart, one series a serial. reload() does this whenever the selection, the measurement or the
 * scope changes, and rebuilds rows_, rowOf_ and the canvas's chart together. A click travels back
 * the same way: series and point lead through rowOf_ to a row, whose path is opened. Both saving
 * methods work from what the last reload() left and share write() for the file itself.
 */
#include "window/archive/trend_window.h"

#include "platform/dialogs.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "reading/messages.h"
#include "waveform/painter.h"
#include "window/archive/archive_model.h"
#include "window/archive/trend_canvas.h"
#include "window/placement.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// The unit of a column's values: the recordings' own (when they share one)
// for the values in units, seconds and hertz by the name, none for counts.
QString unitOf(std::string_view column, const std::vector<catalog::TrendRow>& rows) {
    if (column.ends_with("_value")) {
        if (rows.empty())
            return {};
        // One differing row is enough to leave the unit out: rows in V and mA have no common label
        // for the axis.
        for (const auto& row : rows)
            if (row.units != rows.front().units)
                return {};
        return QString::fromStdString(rows.front().units);
    }
    if (column.ends_with("_s"))
        return QStringLiteral("s");
    if (column.ends_with("_hz"))
        return QStringLiteral("Hz");
    if (column == "size")
        return QStringLiteral("B");
    return {};
}

} // namespace

TrendWindow::TrendWindow(std::shared_ptr<catalog::Database> db, platform::Dialogs& dialogs,
                         QWidget* parent)
    : QWidget(parent, Qt::Window), db_(std::move(db)), dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("Trend - Kelvane"));
    resize(900, 520);
    keepFrameOnScreen(this, true); // a small screen shrinks it
    measurementBox = new QComboBox(this);
    // Each item carries its catalogue column number as data; reload() and saveCsv() read that, not
    // the item's position.
    for (const int column : catalog::trendColumns())
        measurementBox->addItem(
            ArchiveModel::labelOf(catalog::COLUMNS[static_cast<std::size_t>(column)].name), column);
    // Set before the signals are connected, so choosing the default does not query the catalogue
    // while there is no selection yet.
    measurementBox->setCurrentIndex(measurementBox->findData(catalog::columnIndex("rms_value")));
    scopeBox = new QComboBox(this);
    scopeBox->addItem(QStringLiteral("The selected recordings"));
    scopeBox->addItem(QStringLiteral("Every recording of their units"));
    canvas = new TrendCanvas(this);
    savePictureButton = new QPushButton(QStringLiteral("Save Picture..."), this);
    saveCsvButton = new QPushButton(QStringLiteral("Save CSV..."), this);
    status = new QLabel(this);

    connect(measurementBox, &QComboBox::currentIndexChanged, this, [this] { reload(); });
    connect(scopeBox, &QComboBox::currentIndexChanged, this, [this] { reload(); });
    connect(savePictureButton, &QPushButton::clicked, this, [this] { savePicture(); });
    connect(saveCsvButton, &QPushButton::clicked, this, [this] { saveCsv(); });
    canvas->pointClicked = [this](std::size_t series, std::size_t point) {
        // Needs both a row behind the point and a callback to open it with; the path's stored
        // bytes are decoded to a file name first.
        if (const catalog::TrendRow* row = rowAt(series, point); row && open)
            open(platform::decodeName(row->path));
    };

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Measurement:"), this));
    top->addWidget(measurementBox);
    top->addWidget(new QLabel(QStringLiteral("Of:"), this));
    top->addWidget(scopeBox);
    top->addStretch(1);
    top->addWidget(savePictureButton);
    top->addWidget(saveCsvButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(canvas, 1);
    layout->addWidget(status);
}

void TrendWindow::setSelection(std::vector<std::string> paths) {
    paths_ = std::move(paths);
    reload();
}

// The pointer leads into rows_, so it holds only until the next reload(). Indexes outside the
// chart give null.
const catalog::TrendRow* TrendWindow::rowAt(std::size_t series, std::size_t point) const {
    if (series >= rowOf_.size() || point >= rowOf_[series].size())
        return nullptr;
    return &rows_[rowOf_[series][point]];
}

void TrendWindow::reload() {
    // Cleared together, since rowOf_ holds indexes into rows_; stale ones could point past its
    // end.
    rows_.clear();
    rowOf_.clear();
    const int column = measurementBox->currentData().toInt();
    const std::string_view name = catalog::COLUMNS[static_cast<std::size_t>(column)].name;
    QString why;
    catalog::TrendSelection selection;
    bool ok = true;
    // Index 1 is the second item added to scopeBox. The paths are first turned into the serials of
    // their units, and the rows are then chosen by serial instead of by path.
    if (scopeBox->currentIndex() == 1)
        ok = catalog::serialsOf(*db_, paths_, selection.serials, why);
    else
        selection.paths = paths_;
    // When the serials could not be read, the query is skipped and `why` keeps that first reason
    // for the status line.
    ok = ok && catalog::trendRows(*db_, column, selection, rows_, why);

    // A series a unit: the rows come in order of serial.
    waveform::TrendChart chart;
    chart.unit = unitOf(name, rows_);
    // The axis names the column as its header does, with the unit.
    chart.measurement = ArchiveModel::labelOf(name);
    if (!chart.unit.isEmpty())
        chart.measurement += QStringLiteral(" (%1)").arg(chart.unit);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto& row = rows_[i];
        // A change of serial starts a new series, so rows of one unit must be adjacent. Serials A,
        // A, B give two series, with rowOf_ holding {0, 1} and {2}. Neighbouring rows without a
        // serial compare equal and share a series with an empty name.
        if (i == 0 || row.serial != rows_[i - 1].serial) {
            chart.series.push_back(
                {QString::fromStdString(row.serial.value_or(std::string())), {}});
            rowOf_.emplace_back();
        }
        // Nanoseconds to seconds: 1500000000 becomes 1.5.
        chart.series.back().points.push_back({static_cast<double>(row.mtimeNs) / 1e9, row.value});
        // Pushed in step with the point above, so that a point and its row have the same position.
        rowOf_.back().push_back(i);
    }
    // Singular for exactly one: "1 unit", but "0 units" and "2 units".
    auto counted = [](std::size_t n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    status->setText(ok ? counted(rows_.size(), "recording", "recordings") + QStringLiteral(", ") +
                             counted(chart.series.size(), "unit", "units")
                       : why);
    canvas->setChart(std::move(chart));
}

// Asks before replacing an existing file; a refusal returns false without a message, a failed
// write shows its reason.
bool TrendWindow::write(const QString& name, const QByteArray& bytes) {
    if (platform::regularFileExists(name) &&
        !dialogs_.confirm(this, messages::existsOverwrite(name)))
        return false;
    if (const auto failure = platform::writeWholeFile(name, bytes)) {
        dialogs_.showError(this, messages::cannotWrite(name, failure->reason));
        return false;
    }
    status->setText(QStringLiteral("Saved to %1").arg(name));
    return true;
}

bool TrendWindow::savePicture() {
    platform::FileDialogOptions options;
    options.kind = platform::FileDialogKind::Save;
    options.title = QStringLiteral("Save Trend Picture");
    options.filter = QStringLiteral("PNG Images|*.png||SVG Images|*.svg");
    options.defaultExt = QStringLiteral(".png");
    options.fileName = QStringLiteral("trend.png");
    const auto name = dialogs_.chooseFile(this, options);
    if (!name || name->isEmpty())
        return false;
    const waveform::TrendChart& chart = canvas->chart();
    // A small window still gives a readable picture: each side is raised on its own, so a canvas
    // of 500 by 600 is saved at 640 by 600.
    const QSize size = canvas->size().expandedTo(QSize(640, 400));
    auto draw = [&chart, size](QPainter& p, const QRect&) { waveform::drawTrend(p, chart, size); };
    QString why;
    // The extension decides, in either case: "trend.SVG" is an SVG, and a name with another
    // extension or none gets PNG data.
    const bool svg =
        QFileInfo(*name).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
    const QByteArray bytes = svg ? waveform::renderSvgWith(size, chart.measurement, draw, &why)
                                 : waveform::renderPngWith(size, draw, &why);
    // Rendering comes before write(), so a picture that fails to render leaves an existing file as
    // it was.
    if (bytes.isEmpty()) {
        dialogs_.showError(this, messages::cannotWrite(*name, why));
        return false;
    }
    return write(*name, bytes);
}

bool TrendWindow::saveCsv() {
    platform::FileDialogOptions options;
    options.kind = platform::FileDialogKind::Save;
    options.title = QStringLiteral("Save Trend as CSV");
    options.filter = QStringLiteral("CSV Files|*.csv");
    options.defaultExt = QStringLiteral(".csv");
    options.fileName = QStringLiteral("trend.csv");
    const auto name = dialogs_.chooseFile(this, options);
    if (!name || name->isEmpty())
        return false;
    // The column passed here is the one rows_ was read for, because a change in measurementBox
    // reloads at once.
    return write(*name, catalog::trendCsv(rows_, measurementBox->currentData().toInt()));
}

} // namespace kelvane
