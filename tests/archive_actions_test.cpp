// The archive window's actions on the selected rows, on Qt's offscreen
// platform: the trend window (its chart, a click that opens, its files), the
// report, conversions and exports written as the command line writes them,
// and the columns kept for the next window.
#include "catalog/checks.h"
#include "catalog/scan.h"
#include "support/cli_runner.h"
#include "support/fixtures.h"
#include "support/scripted_dialogs.h"
#include "waveform/trend.h"
#include "window/archive/archive_check_dialog.h"
#include "window/archive/archive_model.h"
#include "window/archive/archive_window.h"
#include "window/archive/filter_line.h"
#include "window/archive/trend_canvas.h"
#include "window/archive/trend_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <functional>

#include <unistd.h>

namespace kelvane::test {
namespace {

constexpr qint64 T0 = 1'700'000'000; // seconds, in 2023
constexpr qint64 DAY = 86400;

// A recording of `samples` samples rising from `start`, 1 mV a count.
QByteArray recording(int start, const std::string& serial) {
    tools::OwfImage owf;
    owf.serialNumber = serial;
    owf.secondsPerSample = 1.0f / 2048;
    owf.unitsPerCount = 0.001f;
    owf.maxData = 64;
    owf.samples = ramp(64, start);
    return owf.bytes();
}

void setModified(const QString& path, qint64 seconds) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds),
                                 QFileDevice::FileModificationTime));
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Five recordings of two units a day apart, in a folder whose name has a space:
// a1..a3 of UNIT-1, b1 and b2 of UNIT-2.
class ArchiveActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(dir.path("the archive"));
        const std::vector<std::tuple<QString, int, std::string>> files = {
            {"a1.owf", 100, "UNIT-1"},
            {"a2.owf", 200, "UNIT-1"},
            {"a3.owf", 300, "UNIT-1"},
            {"b1.owf", 1000, "UNIT-2"},
            {"b2.owf", 2000, "UNIT-2"}};
        qint64 when = T0;
        for (const auto& [name, start, serial] : files) {
            const QString path = dir.write("the archive/" + name, recording(start, serial));
            setModified(path, when);
            when += DAY;
        }
        QString why;
        db = catalog::Database::open(dbFile().toStdString(), why);
        ASSERT_TRUE(db) << why.toStdString();
        catalog::ScanCounts counts;
        ASSERT_TRUE(catalog::scan(*db, {dir.path("the archive").toStdString()}, {}, counts, why));
        window.setDialogs(dialogs);
        window.open = [this](const QString& path) { opened << path; };
        ASSERT_TRUE(window.openCatalogue(dbFile()));
        settle();
    }
    // Waits for the rows and counts of the filter and order.
    void settle() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return window.model->settled(); }, 30000));
    }
    QString dbFile() const { return dir.path("catalog.sqlite"); }
    QString file(const QString& name) const { return dir.path("the archive/" + name); }
    // Selects the rows of the files `names`.
    void select(const QStringList& names) {
        window.table->clearSelection();
        for (int row = 0; row < window.model->rowCount(); ++row)
            if (names.contains(QFileInfo(window.model->pathAt(row)).fileName()))
                window.table->selectionModel()->select(window.model->index(row, 1),
                                                       QItemSelectionModel::Select |
                                                           QItemSelectionModel::Rows);
    }
    void waitForTheEnd() { QTRY_VERIFY_WITH_TIMEOUT(!window.cancelButton->isEnabled(), 60000); }

    Scratch dir;
    std::unique_ptr<catalog::Database> db;
    ScriptedDialogs dialogs;
    ArchiveWindow window;
    QStringList opened;
};

TEST_F(ArchiveActionsTest, TrendOfTheSelectionOrOfTheirUnitsOpensTheClickedRecording) {
    // a2 has no RMS in the catalogue: it is left out.
    QString why;
    ASSERT_TRUE(db->exec("UPDATE recordings SET rms_value = NULL WHERE name = 'a2.owf'", why));
    select({"a1.owf", "b2.owf"});
    window.showTrend();
    TrendWindow* trend = window.trendWindow();
    ASSERT_TRUE(trend);
    EXPECT_EQ(trend->measurementBox->currentText(), "rms value");
    ASSERT_EQ(trend->rows().size(), 2u);
    ASSERT_EQ(trend->canvas->chart().series.size(), 2u);
    EXPECT_EQ(trend->canvas->chart().series[0].name, "UNIT-1");
    EXPECT_EQ(trend->canvas->chart().unit, "V");
    // The axis names the column as the table's header does, with its unit.
    EXPECT_EQ(trend->canvas->chart().measurement, "rms value (V)");
    EXPECT_EQ(trend->status->text(), "2 recordings, 2 units");

    trend->scopeBox->setCurrentIndex(1); // every recording of UNIT-1 and UNIT-2
    ASSERT_EQ(trend->rows().size(), 4u); // a1, a3, b1, b2
    EXPECT_EQ(trend->status->text(), "4 recordings, 2 units");
    const waveform::TrendChart& chart = trend->canvas->chart();
    ASSERT_EQ(chart.series.size(), 2u);
    ASSERT_EQ(chart.series[0].points.size(), 2u);
    EXPECT_EQ(chart.series[0].points[1].time, static_cast<double>(T0 + 2 * DAY)); // a3
    EXPECT_EQ(trend->rowAt(0, 1)->path, file("a3.owf").toStdString());

    // A click on b1's point opens b1.
    trend->resize(900, 500);
    trend->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(trend));
    const waveform::TrendLayout layout = waveform::trendLayout(chart, trend->canvas->size());
    const waveform::TrendPoint b1 = chart.series[1].points[0];
    QTest::mouseClick(trend->canvas, Qt::LeftButton, {},
                      QPoint(qRound(layout.xOf(b1.time)), qRound(layout.yOf(b1.value))));
    EXPECT_EQ(opened, QStringList{file("b1.owf")});

    // Another measurement: the points follow it.
    trend->measurementBox->setCurrentText("max");
    ASSERT_EQ(trend->canvas->chart().series[0].points.size(), 3u);    // a2 has its max
    EXPECT_EQ(trend->canvas->chart().series[0].points[0].value, 163); // a1: 100..163
    EXPECT_EQ(trend->canvas->chart().measurement, "max") << "counts have no unit";

    // One recording, of one unit.
    trend->scopeBox->setCurrentIndex(0);
    select({"b2.owf"});
    window.showTrend();
    EXPECT_EQ(trend->status->text(), "1 recording, 1 unit");
}

TEST_F(ArchiveActionsTest, TrendSavedAsPngSvgAndCsvAsksBeforeReplacing) {
    select({"a1.owf", "a2.owf", "b1.owf"});
    window.showTrend();
    TrendWindow* trend = window.trendWindow();
    ASSERT_TRUE(trend);
    const QString png = dir.path("trend picture.png");
    dialogs.fileAnswers.push_back(png);
    ASSERT_TRUE(trend->savePicture());
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += image.pixel(x, y) == waveform::trendColour(1).rgb();
    EXPECT_GT(inked, 20) << "UNIT-2's marker and legend";

    const QString svg = dir.path("trend.svg");
    dialogs.fileAnswers.push_back(svg);
    ASSERT_TRUE(trend->savePicture());
    EXPECT_TRUE(readBytes(svg).contains("<svg"));

    const QString csv = dir.path("trend.csv");
    dialogs.fileAnswers.push_back(csv);
    ASSERT_TRUE(trend->saveCsv());
    const QStringList lines = QString::fromUtf8(readBytes(csv)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "serial,path,modified,mtime_ns,rms_value");
    EXPECT_TRUE(lines[1].startsWith("UNIT-1," + file("a1.owf") + ",2023-11-14T22:13:20.000Z," +
                                    QString::number(T0) + "000000000,"))
        << lines[1].toStdString();

    // An existing file is replaced only when the user says so.
    dialogs.fileAnswers.push_back(csv);
    dialogs.confirmAnswers.push_back(false);
    writeFile(csv, "kept");
    EXPECT_FALSE(trend->saveCsv());
    ASSERT_EQ(dialogs.confirmations.size(), 1u);
    EXPECT_EQ(dialogs.confirmations[0], csv + " exists. Overwrite?");
    EXPECT_EQ(readBytes(csv), "kept");
}

// The pages of a PDF as text. (Its bytes differ from run to run in the
// creation date and, with what a process drew before, in the names of its fonts'
// subsets.)
QString pagesOf(const QString& pdf) {
    return test::pdfText(pdf);
}

TEST_F(ArchiveActionsTest, EachFileDialogSaysWhatItDoes) {
    select({"a1.owf", "b1.owf"});
    window.showTrend();
    TrendWindow* trend = window.trendWindow();
    ASSERT_TRUE(trend);
    const std::vector<std::pair<std::function<void()>, QString>> cases = {
        {[this] { window.openCatalogueAction->trigger(); }, "Open Catalogue"},
        {[this] { QTest::mouseClick(window.reportButton, Qt::LeftButton); }, "Save Report"},
        {[trend] { trend->savePicture(); }, "Save Trend Picture"},
        {[trend] { trend->saveCsv(); }, "Save Trend as CSV"},
    };
    for (const auto& [action, title] : cases) {
        SCOPED_TRACE(title.toStdString());
        dialogs.fileAnswers.push_back(std::nullopt); // Cancel
        action();
        ASSERT_FALSE(dialogs.fileDialogs.empty());
        EXPECT_EQ(dialogs.fileDialogs.back().title, title);
        dialogs.fileDialogs.clear();
    }
}

TEST_F(ArchiveActionsTest, ConvertExportAndReportWriteWhatTheCommandLineWrites) {
    select({"a1.owf", "b2.owf"});
    const QString out = dir.path("window out");
    QDir().mkpath(out);

    dialogs.fileAnswers.push_back(out);
    QTest::mouseClick(window.convertButton, Qt::LeftButton);
    waitForTheEnd();
    EXPECT_EQ(window.progressText->text(), "Converted 2 files");
    dialogs.fileAnswers.push_back(out);
    QTest::mouseClick(window.exportButton, Qt::LeftButton);
    waitForTheEnd();
    const QString pdf = out + "/both.pdf";
    dialogs.fileAnswers.push_back(pdf);
    QTest::mouseClick(window.reportButton, Qt::LeftButton);
    waitForTheEnd();
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();

    const QString cliOut = dir.path("cli out");
    QDir().mkpath(cliOut);
    for (const QString& name : {QStringLiteral("a1"), QStringLiteral("b2")}) {
        SCOPED_TRACE(name.toStdString());
        const QString input = file(name + ".owf");
        ASSERT_EQ(cli({"convert", "-o", cliOut + "/" + name + ".wav", input}).exitCode, 0);
        ASSERT_EQ(cli({"export", "-o", cliOut + "/" + name + ".csv", input}).exitCode, 0);
        for (const char* ext : {".wav", ".csv"}) {
            const QByteArray mine = readBytes(out + "/" + name + ext);
            ASSERT_FALSE(mine.isEmpty()) << ext;
            EXPECT_EQ(mine, readBytes(cliOut + "/" + name + ext)) << ext;
        }
    }
    // The report lists its pages in the order of the selection, as the command's FILEs.
    const QStringList selected = window.selectedPaths();
    ASSERT_EQ(cli(QStringList{"report", "-o", cliOut + "/both.pdf"} + selected).exitCode, 0);
    const QByteArray mine = readBytes(pdf);
    ASSERT_TRUE(mine.startsWith("%PDF"));
    EXPECT_EQ(mine.size(), readBytes(cliOut + "/both.pdf").size());
    const QString pages = pagesOf(pdf);
    EXPECT_EQ(pages.count("Page "), 2);
    EXPECT_EQ(pages, pagesOf(cliOut + "/both.pdf"));
}

TEST_F(ArchiveActionsTest, FailuresAreReportedPerFileAndNothingIsReplacedUnasked) {
    select({"a1.owf", "a2.owf", "b1.owf"});
    ASSERT_TRUE(QFile::remove(file("a2.owf"))); // gone since the catalogue saw it
    const QString out = dir.path("out");
    QDir().mkpath(out);
    writeFile(out + "/b1.csv", "mine");

    // Said No to replacing b1.csv: nothing is written.
    dialogs.fileAnswers.push_back(out);
    dialogs.confirmAnswers.push_back(false);
    QTest::mouseClick(window.exportButton, Qt::LeftButton);
    EXPECT_FALSE(window.cancelButton->isEnabled());
    ASSERT_EQ(dialogs.confirmations.size(), 1u);
    EXPECT_EQ(dialogs.confirmations[0], out + "/b1.csv exists. Overwrite?");
    EXPECT_FALSE(QFile::exists(out + "/a1.csv"));
    EXPECT_EQ(readBytes(out + "/b1.csv"), "mine");

    // Yes: the others written, the missing one named with its reason.
    dialogs.fileAnswers.push_back(out);
    dialogs.confirmAnswers.push_back(true);
    QTest::mouseClick(window.exportButton, Qt::LeftButton);
    waitForTheEnd();
    EXPECT_EQ(window.progressText->text(), "Exported 2 files, 1 failed");
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], "File: " + file("a2.owf") + " Not Found");
    EXPECT_TRUE(QFile::exists(out + "/a1.csv"));
    EXPECT_NE(readBytes(out + "/b1.csv"), "mine");

    // The report: a page for each file there is, the missing one named.
    dialogs.errors.clear();
    dialogs.fileAnswers.push_back(out + "/report.pdf");
    QTest::mouseClick(window.reportButton, Qt::LeftButton);
    waitForTheEnd();
    EXPECT_EQ(window.progressText->text(), "Reported 2 files, 1 failed");
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], "File: " + file("a2.owf") + " Not Found");
    EXPECT_TRUE(readBytes(out + "/report.pdf").startsWith("%PDF"));
}

// A run over many files that are gone shows the first failures and how many
// more there are: never one message of every line.
TEST_F(ArchiveActionsTest, AMessageOfManyFailuresShowsTheFirstAndCountsTheRest) {
    QString why;
    QDir().mkpath(dir.path("the archive/many"));
    for (int i = 0; i < 50; ++i)
        dir.write(QStringLiteral("the archive/many/m%1.owf").arg(i, 2, 10, QLatin1Char('0')),
                  recording(i, "UNIT-9"));
    catalog::ScanCounts counts;
    ASSERT_TRUE(catalog::scan(*db, {dir.path("the archive").toStdString()}, {}, counts, why));
    ASSERT_TRUE(QDir(dir.path("the archive/many")).removeRecursively());
    ASSERT_TRUE(window.openCatalogue(dbFile()));
    settle();
    window.table->selectAll();
    const QString out = dir.path("out");
    QDir().mkpath(out);
    dialogs.fileAnswers.push_back(out);
    QTest::mouseClick(window.exportButton, Qt::LeftButton);
    waitForTheEnd();
    EXPECT_EQ(window.progressText->text(), "Exported 5 files, 50 failed");
    ASSERT_EQ(dialogs.errors.size(), 1u);
    const QStringList lines = dialogs.errors[0].split(u'\n');
    ASSERT_EQ(lines.size(), 41);
    EXPECT_TRUE(lines[0].endsWith(" Not Found")) << lines[0].toStdString();
    EXPECT_EQ(lines.back(), "… and 10 more");
}

// The rows are recordings by their content: an OWF named x.wav (or x.csv) is
// converted, exported and reported as the OWF it is. Its own name is never an
// output: made into its own folder, it is refused with the reason, never offered
// to be overwritten.
TEST_F(ArchiveActionsTest, RecordingsNamedOtherwiseAreReadByContentAndNeverWrittenOver) {
    const QString asWav = dir.write("the archive/odd.wav", recording(7, "UNIT-3"));
    const QString asCsv = dir.write("the archive/odd.csv", recording(9, "UNIT-3"));
    QString why;
    catalog::ScanCounts counts;
    ASSERT_TRUE(catalog::scan(*db, {dir.path("the archive").toStdString()}, {}, counts, why));
    window.model->refresh();
    settle();
    const QByteArray wavBytes = readBytes(asWav), csvBytes = readBytes(asCsv);
    const QString out = dir.path("out");
    QDir().mkpath(out);
    QDir().mkpath(dir.path("copy"));
    const QString owfCopy = dir.write("copy/odd.owf", wavBytes);

    struct Case {
        const char* what;
        QPushButton* button;
        QString folder;
        QString line;
        QStringList errors;
    };
    const std::vector<Case> cases = {
        {"convert elsewhere", window.convertButton, out, "Converted 1 files", {}},
        {"export elsewhere", window.exportButton, out, "Exported 1 files", {}},
        {"convert into its own folder",
         window.convertButton,
         dir.path("the archive"),
         "Converted 0 files, 1 failed",
         {asWav + " cannot be written: it is the recording itself; choose another folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        select({"odd.wav"});
        dialogs.errors.clear();
        dialogs.fileAnswers.push_back(c.folder);
        QTest::mouseClick(c.button, Qt::LeftButton);
        waitForTheEnd();
        EXPECT_TRUE(dialogs.confirmations.empty()) << dialogs.confirmations.front().toStdString();
        EXPECT_EQ(window.progressText->text(), c.line);
        EXPECT_EQ(dialogs.errors, std::vector<QString>(c.errors.begin(), c.errors.end()));
        EXPECT_EQ(readBytes(asWav), wavBytes);
    }
    // What was written is what the command line makes of the same recording
    // under its own name.
    ASSERT_EQ(cli({"convert", "-o", dir.path("copy/odd.wav"), owfCopy}).exitCode, 0);
    ASSERT_EQ(cli({"export", "-o", dir.path("copy/odd.csv"), owfCopy}).exitCode, 0);
    EXPECT_EQ(readBytes(out + "/odd.wav"), readBytes(dir.path("copy/odd.wav")));
    EXPECT_EQ(readBytes(out + "/odd.csv"), readBytes(dir.path("copy/odd.csv")));

    // Exported into its own folder, an OWF named x.csv.
    select({"odd.csv"});
    dialogs.errors.clear();
    dialogs.fileAnswers.push_back(dir.path("the archive"));
    QTest::mouseClick(window.exportButton, Qt::LeftButton);
    waitForTheEnd();
    EXPECT_TRUE(dialogs.confirmations.empty());
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0],
              asCsv + " cannot be written: it is the recording itself; choose another folder");
    EXPECT_EQ(readBytes(asCsv), csvBytes);

    // A report: a page for each; its file may not be one of the recordings.
    select({"odd.wav", "odd.csv"});
    dialogs.errors.clear();
    dialogs.fileAnswers.push_back(out + "/odd.pdf");
    QTest::mouseClick(window.reportButton, Qt::LeftButton);
    waitForTheEnd();
    EXPECT_EQ(window.progressText->text(), "Reported 2 files");
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
    dialogs.fileAnswers.push_back(asCsv);
    QTest::mouseClick(window.reportButton, Qt::LeftButton);
    EXPECT_FALSE(window.cancelButton->isEnabled()) << "nothing started";
    EXPECT_TRUE(dialogs.confirmations.empty());
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0],
              asCsv + " cannot be written: it is the recording itself; choose another name");
    EXPECT_EQ(readBytes(asCsv), csvBytes);
}

// Cancel pressed once every file is written, before the window has heard of
// the end: the line says what was written, not "cancelled".
TEST_F(ArchiveActionsTest, ACancelAfterTheLastFileSaysWhatWasWritten) {
    window.table->selectAll();
    const QString out = dir.path("out");
    QDir().mkpath(out);
    // Waits, without handling the window's events, until `path` is in place.
    auto waitFor = [](const QString& path) {
        for (int i = 0; i < 6000 && !QFileInfo::exists(path); ++i)
            QThread::msleep(10);
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    };

    dialogs.fileAnswers.push_back(out + "/all.pdf");
    QTest::mouseClick(window.reportButton, Qt::LeftButton);
    waitFor(out + "/all.pdf");
    ASSERT_TRUE(window.cancelButton->isEnabled());
    window.cancelButton->click();
    waitForTheEnd();
    EXPECT_EQ(window.progressText->text(), "Reported 5 files");

    dialogs.fileAnswers.push_back(out);
    QTest::mouseClick(window.convertButton, Qt::LeftButton);
    for (const char* name : {"a1", "a2", "a3", "b1", "b2"})
        waitFor(out + "/" + name + ".wav");
    ASSERT_TRUE(window.cancelButton->isEnabled());
    window.cancelButton->click();
    waitForTheEnd();
    EXPECT_EQ(window.progressText->text(), "Converted 5 files");
    EXPECT_TRUE(dialogs.errors.empty());
}

// Check... over the selection, or the whole filter when nothing is selected:
// each verdict kept in the catalogue, shown in its column and found by the
// filter; a file that cannot be read named as the other actions name it.
TEST_F(ArchiveActionsTest, CheckKeepsEachVerdictShowsItAndTheFilterFindsTheFailures) {
    const QString limits =
        dir.write("unit.limits", "# each unit's ramp stays low\nmax_value < 1.5\n");
    auto verdictOf = [this](const QString& name) {
        for (int row = 0; row < window.model->rowCount(); ++row)
            if (QFileInfo(window.model->pathAt(row)).fileName() == name)
                return window.model->index(row, ArchiveModel::shownColumnOf("verdict"))
                    .data()
                    .toString();
        return QStringLiteral("(no row)");
    };
    auto showOnly = [this](const QString& filter) {
        window.filter->edit->setText(filter);
        window.filter->applyNow();
        settle();
        QStringList names;
        for (int row = 0; row < window.model->rowCount(); ++row)
            names << QFileInfo(window.model->pathAt(row)).fileName();
        return names;
    };
    ArchiveCheckRequest request;
    request.limits = limits;

    // b2 rises past 2 V: it fails.
    select({"a1.owf", "b2.owf"});
    window.checkFiles(request);
    waitForTheEnd();
    settle();
    EXPECT_EQ(window.progressText->text(), "Checked 2 files; verdicts: 1 pass, 1 fail");
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(verdictOf("a1.owf"), "pass");
    EXPECT_EQ(verdictOf("b2.owf"), "fail");
    EXPECT_EQ(verdictOf("b1.owf"), ""); // never checked
    int b2 = 0;
    while (QFileInfo(window.model->pathAt(b2)).fileName() != "b2.owf")
        ++b2;
    EXPECT_EQ(window.model->index(b2, ArchiveModel::shownColumnOf("verdict"))
                  .data(Qt::ToolTipRole)
                  .toString(),
              "max_value = 2.063000097987242, outside max_value < 1.5"); // as measure gives it
    std::optional<std::string> kept;
    QString why;
    ASSERT_TRUE(catalog::latestVerdict(*db, file("b2.owf").toStdString(), kept, why));
    EXPECT_EQ(kept, "fail");
    EXPECT_EQ(showOnly("verdict = fail"), QStringList{"b2.owf"});

    // Nothing selected: the rows of the filter, a2 gone from its folder.
    ASSERT_TRUE(QFile::remove(file("a2.owf")));
    EXPECT_EQ(showOnly("serial = UNIT-1"), (QStringList{"a1.owf", "a2.owf", "a3.owf"}));
    window.table->clearSelection();
    window.checkFiles(request);
    waitForTheEnd();
    EXPECT_EQ(window.progressText->text(), "Checked 2 files, 1 failed; verdicts: 2 pass, 0 fail");
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], "File: " + file("a2.owf") + " Not Found");
    EXPECT_EQ(showOnly("verdict = pass"), (QStringList{"a1.owf", "a3.owf"}));
    EXPECT_EQ(showOnly("verdict != fail serial = UNIT-2"), QStringList{});

    // A limits file that cannot be read is said so, and nothing runs.
    showOnly("");
    dialogs.errors.clear();
    request.limits = dir.path("missing.limits");
    window.checkFiles(request);
    EXPECT_FALSE(window.cancelButton->isEnabled());
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], request.limits + " cannot be read: No such file or directory");

    // The dialog asks for one of the two, its tolerances with a reference.
    ArchiveCheckDialog dialog(dialogs, &window);
    QPushButton* ok = dialog.buttons->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_FALSE(dialog.toleranceBox->isEnabled());
    dialogs.fileAnswers.push_back(file("a1.owf"));
    dialog.referenceButton->click();
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(dialog.toleranceBox->isEnabled());
    dialog.toleranceBox->setValue(2);
    dialog.alignBox->setChecked(true);
    const ArchiveCheckRequest asked = dialog.request();
    EXPECT_EQ(asked.reference, file("a1.owf"));
    EXPECT_TRUE(asked.limits.isEmpty());
    EXPECT_EQ(asked.mask.tolerance, 2);
    EXPECT_TRUE(asked.mask.percent);
    EXPECT_TRUE(asked.mask.align);
}

// A label file that cannot be read beside a recording is a note on its page,
// no failure: the counts are of files.
TEST_F(ArchiveActionsTest, ReportCountsFilesAndLabelNotesAreNoFailures) {
    writeFile(file("a1.owf") + ".labels.txt", "garbage 1\ngarbage 2\ngarbage 3\n");
    select({"a1.owf", "a2.owf", "b1.owf"});
    const QString out = dir.path("out");
    QDir().mkpath(out);

    dialogs.fileAnswers.push_back(out + "/report.pdf");
    QTest::mouseClick(window.reportButton, Qt::LeftButton);
    waitForTheEnd();
    EXPECT_EQ(window.progressText->text(), "Reported 3 files, 1 note");
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_TRUE(window.progressText->toolTip().contains(file("a1.owf") + ".labels.txt"));

    // With a file gone too: one failure, the note beside it.
    ASSERT_TRUE(QFile::remove(file("a2.owf")));
    dialogs.fileAnswers.push_back(out + "/report.pdf");
    dialogs.confirmAnswers.push_back(true);
    QTest::mouseClick(window.reportButton, Qt::LeftButton);
    waitForTheEnd();
    EXPECT_EQ(window.progressText->text(), "Reported 2 files, 1 failed, 1 note");
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_TRUE(dialogs.errors[0].startsWith("File: " + file("a2.owf") + " Not Found\n"));
}

// Select-all over more rows than the table has fetched: the actions take every
// row the filter selects, in the table's order, not the fetched page alone.
TEST_F(ArchiveActionsTest, SelectAllTakesEveryRowOfTheFilterBeyondTheFetchedPage) {
    const int more = ArchiveModel::PAGE + 44; // c000..c299 of UNIT-3
    QDir().mkpath(dir.path("the archive/more"));
    for (int i = 0; i < more; ++i)
        dir.write(QStringLiteral("the archive/more/c%1.owf").arg(i, 3, 10, QChar('0')),
                  recording(i, "UNIT-3"));
    QString why;
    catalog::ScanCounts counts;
    ASSERT_TRUE(catalog::scan(*db, {dir.path("the archive").toStdString()}, {}, counts, why));
    window.model->refresh();
    settle();
    ASSERT_EQ(window.model->total(), more + 5);
    ASSERT_LT(window.model->rowCount(), more + 5) << "a page fetched, not all";

    // Sorted by name, descending: c299 first, a1 last.
    window.table->sortByColumn(ArchiveModel::shownColumnOf("name"), Qt::DescendingOrder);
    settle();
    window.table->selectAll();
    QStringList paths = window.selectedPaths();
    ASSERT_EQ(paths.size(), more + 5);
    EXPECT_EQ(paths.front(), dir.path("the archive/more/c299.owf"));
    EXPECT_EQ(paths.back(), file("a1.owf"));

    // Filtered to UNIT-3: its rows alone, every one.
    ASSERT_EQ(window.model->setFilter("serial = UNIT-3"), QString());
    settle();
    window.table->selectAll();
    paths = window.selectedPaths();
    ASSERT_EQ(paths.size(), more);
    EXPECT_EQ(paths.front(), dir.path("the archive/more/c299.owf"));
    EXPECT_EQ(paths.back(), dir.path("the archive/more/c000.owf"));

    // Some rows chosen by hand: those alone.
    select({"c299.owf", "c298.owf"});
    EXPECT_EQ(window.selectedPaths().size(), 2);
}

TEST_F(ArchiveActionsTest, ColumnsChosenFromTheHeaderAreKeptForTheNextWindow) {
    QSettings().remove("archive/columns");
    {
        ArchiveWindow first;
        QHeaderView* header = first.table->horizontalHeader();
        std::unique_ptr<QMenu> menu(first.columnsMenu());
        // The menu's entry for "folder" hides it.
        for (QAction* action : menu->actions())
            if (action->text() == "folder")
                action->trigger();
        EXPECT_TRUE(header->isSectionHidden(ArchiveModel::shownColumnOf("folder")));
        header->moveSection(header->visualIndex(ArchiveModel::shownColumnOf("rms_value")), 1);
        header->resizeSection(ArchiveModel::shownColumnOf("serial"), 211);
        first.table->sortByColumn(ArchiveModel::shownColumnOf("duration_s"), Qt::DescendingOrder);
    }
    ArchiveWindow second;
    second.openCatalogue(dbFile());
    QHeaderView* header = second.table->horizontalHeader();
    EXPECT_TRUE(header->isSectionHidden(ArchiveModel::shownColumnOf("folder")));
    EXPECT_FALSE(header->isSectionHidden(ArchiveModel::shownColumnOf("name")));
    EXPECT_EQ(header->visualIndex(ArchiveModel::shownColumnOf("rms_value")), 1);
    EXPECT_EQ(header->sectionSize(ArchiveModel::shownColumnOf("serial")), 211);
    EXPECT_EQ(header->sortIndicatorSection(), ArchiveModel::shownColumnOf("duration_s"));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QSettings().remove("archive/columns");
}

// Outputs made into the recordings' own folder whose names are those of other
// recordings of the same selection, or links to them: none of the recordings
// read by the batch is written over, even when "Overwrite?" is answered yes.
TEST_F(ArchiveActionsTest, NoOutputReplacesARecordingOfTheSameBatch) {
    struct Case {
        const char* what;
        QString other; // a second recording beside x.owf, or a link to it
        bool link;     // `other` is a link to x.owf
        QPushButton* button;
    };
    const std::vector<Case> cases = {
        {"x.owf converted beside the recording x.wav", "x.wav", false, window.convertButton},
        {"x.owf exported beside the recording x.csv", "x.csv", false, window.exportButton},
        {"x.owf converted beside x.wav, a link to it", "x.wav", true, window.convertButton},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("batch %1").arg(++n);
        const QString folder = dir.path(name);
        QDir().mkpath(folder);
        const QString source = dir.write(name + "/x.owf", recording(5, "UNIT-9"));
        const QString other = folder + "/" + c.other;
        if (c.link)
            ASSERT_EQ(::symlink(source.toUtf8().constData(), other.toUtf8().constData()), 0);
        else
            writeFile(other, recording(4000, "UNIT-8"));
        QString why;
        catalog::ScanCounts counts;
        ASSERT_TRUE(catalog::scan(*db, {folder.toStdString()}, {}, counts, why));
        window.model->refresh();
        settle();
        const QByteArray sourceBytes = readBytes(source), otherBytes = readBytes(other);
        // Only this folder's two rows.
        window.table->clearSelection();
        for (int row = 0; row < window.model->rowCount(); ++row)
            if (QFileInfo(window.model->pathAt(row)).absolutePath() ==
                QFileInfo(source).absolutePath())
                window.table->selectionModel()->select(window.model->index(row, 1),
                                                       QItemSelectionModel::Select |
                                                           QItemSelectionModel::Rows);
        ASSERT_EQ(window.table->selectionModel()->selectedRows().size(), 2);
        dialogs.errors.clear();
        dialogs.confirmations.clear();
        dialogs.fileAnswers.push_back(folder);
        dialogs.confirmAnswers.push_back(true); // "x.wav exists. Overwrite?": yes
        QTest::mouseClick(c.button, Qt::LeftButton);
        waitForTheEnd();
        dialogs.confirmAnswers.clear();
        EXPECT_EQ(readBytes(source), sourceBytes);
        EXPECT_EQ(readBytes(other), otherBytes)
            << "a recording of the batch was written over; " << dialogs.confirmations.size()
            << " confirmation(s) asked";
    }

    // Made into another folder where the output's name is a link to a
    // recording of the batch: written through the link, over that recording.
    QDir().mkpath(dir.path("linked/in"));
    const QString target = dir.write("linked/y.owf", recording(300, "UNIT-7"));
    dir.write("linked/in/x.owf", recording(5, "UNIT-9"));
    ASSERT_EQ(::symlink(target.toUtf8().constData(), dir.path("linked/x.wav").toUtf8().constData()),
              0);
    QString why;
    catalog::ScanCounts counts;
    ASSERT_TRUE(catalog::scan(*db, {dir.path("linked").toStdString()}, {}, counts, why));
    window.model->refresh();
    settle();
    const QByteArray targetBytes = readBytes(target);
    window.table->clearSelection();
    for (int row = 0; row < window.model->rowCount(); ++row)
        if (window.model->pathAt(row).startsWith(dir.path("linked/")))
            window.table->selectionModel()->select(window.model->index(row, 1),
                                                   QItemSelectionModel::Select |
                                                       QItemSelectionModel::Rows);
    dialogs.fileAnswers.push_back(dir.path("linked"));
    dialogs.confirmAnswers.push_back(true);
    QTest::mouseClick(window.convertButton, Qt::LeftButton);
    waitForTheEnd();
    dialogs.confirmAnswers.clear();
    EXPECT_EQ(readBytes(target), targetBytes) << "y.owf, a recording of the batch, written over";
}

} // namespace
} // namespace kelvane::test
