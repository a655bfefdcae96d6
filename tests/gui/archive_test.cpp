// The archive window in a real X server under a window manager, as a user
// works it: a catalogue made by kelvane-cli catalog, a click on a column's
// header to sort, a filter typed with a condition and a wrong one, a row
// opened by a double click into the waveform window, a trend saved as PNG.
#include "support/cli_runner.h"
#include "support/window_fixture.h"
#include "waveform/trend.h"
#include "window/archive/archive_model.h"
#include "window/archive/archive_window.h"
#include "window/archive/filter_line.h"
#include "window/archive/trend_window.h"
#include "window/waveform/waveform_window.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

namespace {

using namespace kelvane;

class Archive : public test::WindowTest {};

TEST_F(Archive, SortFilterOpenAndTrendAsAUserDoes) {
    // Twelve recordings of three units, louder with each; the catalogue where
    // the window looks for it, made by the command line.
    QDir().mkpath(dir.path("the recordings"));
    for (int i = 0; i < 12; ++i) {
        tools::OwfImage owf;
        owf.serialNumber = "UNIT-" + std::to_string(i % 3);
        owf.secondsPerSample = 1.0f / 2048;
        owf.maxData = 256;
        owf.samples = test::ramp(256, 100 * (i + 1));
        const QString name = dir.write(
            QStringLiteral("the recordings/r%1.owf").arg(i, 2, 10, QChar('0')), owf.bytes());
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::fromSecsSinceEpoch(1'700'000'000 + i * 3600),
                         QFileDevice::FileModificationTime);
    }
    qputenv("XDG_DATA_HOME", dir.path("data").toUtf8());
    const QString db = dir.path("data/kelvane/catalog.sqlite");
    QDir().mkpath(dir.path("data/kelvane"));
    const test::Outcome made = test::cli({"catalog", "--db", db, dir.path("the recordings")});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_EQ(made.out, "12 added, 0 updated, 0 removed, 0 unchanged, 0 unreadable\n");

    form.openArchive();
    ArchiveWindow* archive = form.archiveWindow();
    ASSERT_TRUE(archive);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(archive));
    QTRY_VERIFY(archive->model->settled());
    EXPECT_EQ(archive->model->total(), 12);

    // A click on the header of rms_value, twice: the loudest first.
    QHeaderView* header = archive->table->horizontalHeader();
    const int rms = ArchiveModel::shownColumnOf("rms_value");
    archive->table->scrollTo(archive->model->index(0, rms));
    const QPoint at(header->sectionViewportPosition(rms) + header->sectionSize(rms) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QTRY_VERIFY(archive->model->settled());
    EXPECT_EQ(archive->model->index(0, ArchiveModel::shownColumnOf("name")).data().toString(),
              "r11.owf");

    // A filter with a condition, typed; then a condition it cannot read.
    QLineEdit* line = archive->filter->edit;
    line->setFocus();
    QTest::keyClicks(line, "serial = UNIT-1 rms_value < 1");
    QTRY_COMPARE(archive->model->total(), 3); // r01, r04, r07
    EXPECT_TRUE(archive->filter->reason->text().isEmpty());
    QTest::keyClicks(line, "x");
    QTRY_VERIFY(!archive->filter->reason->text().isEmpty());
    EXPECT_TRUE(archive->filter->reason->isVisible());
    EXPECT_TRUE(line->styleSheet().contains("#c00000")) << "shown in red";
    EXPECT_TRUE(archive->filter->reason->text().contains("rms_value"))
        << archive->filter->reason->text().toStdString();
    EXPECT_EQ(archive->model->total(), 3) << "the rows stay";
    QTest::keyClick(line, Qt::Key_Backspace);
    QTRY_VERIFY(archive->filter->reason->text().isEmpty());
    QTRY_VERIFY(archive->model->settled());

    // A double click opens the row in the waveform window.
    const QString first = archive->model->pathAt(0);
    const QRect cell =
        archive->table->visualRect(archive->model->index(0, ArchiveModel::shownColumnOf("name")));
    QTest::mouseDClick(archive->table->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_VERIFY(form.waveformWindow() && form.waveformWindow()->isVisible());
    EXPECT_EQ(form.ebInput->text(), first);
    ASSERT_EQ(form.waveformWindow()->layers().size(), 1u);

    // The trend of every recording of the units of the rows shown, saved as PNG.
    archive->table->selectAll();
    QTest::mouseClick(archive->trendButton, Qt::LeftButton);
    TrendWindow* trend = archive->trendWindow();
    ASSERT_TRUE(trend);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(trend));
    trend->scopeBox->setCurrentIndex(1);
    EXPECT_EQ(trend->rows().size(), 4u); // UNIT-1: r01, r04, r07, r10
    const QString png = dir.path("the trend.png");
    dialogs.fileAnswers.push_back(png);
    QTest::mouseClick(trend->savePictureButton, Qt::LeftButton);
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    int marked = 0, other = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            marked += pixel == waveform::trendColour(0).rgb();
            other += pixel != image.pixel(0, 0);
        }
    EXPECT_GT(marked, 4 * 20) << "four markers and the legend's";
    EXPECT_GT(other, image.width() * image.height() / 50) << "not blank";
    qunsetenv("XDG_DATA_HOME");
}

} // namespace
