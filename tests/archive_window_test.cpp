// The archive window on Qt's offscreen platform: a catalogue shown a page at a
// time, sorted and filtered in SQL, scans in the background, rows opened in the
// main and the waveform window.
#include "catalog/scan.h"
#include "platform/file_names.h"
#include "support/fixtures.h"
#include "support/scripted_dialogs.h"
#include "window/archive/archive_model.h"
#include "window/archive/archive_window.h"
#include "window/archive/filter_line.h"
#include "window/archive/trend_canvas.h"
#include "window/archive/trend_window.h"
#include "window/start.h"
#include "window/unit1.h"
#include "window/waveform/waveform_window.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTest>

#include <sqlite3.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace kelvane::test {
namespace {

QByteArray owfFile(int samples, int start, const std::string& serial) {
    tools::OwfImage owf;
    owf.serialNumber = serial;
    owf.maxData = samples;
    owf.samples = ramp(samples, start);
    return owf.bytes();
}

QString cellText(const ArchiveWindow& w, int row, const char* column) {
    return w.model->index(row, ArchiveModel::shownColumnOf(column)).data().toString();
}

// Whether the rows and counts of the filter and order came in time.
bool settled(const ArchiveWindow& w) {
    return QTest::qWaitFor([&w] { return w.model->settled(); }, 30000);
}

// Types `text` over the filter line's and applies it without the pause.
bool filtered(ArchiveWindow& w, const QString& text) {
    w.filter->edit->setText(text);
    w.filter->applyNow();
    return settled(w);
}

// LIKE made slow (3 ms a call) in every connection opened while it lives, the
// calls counted by pattern: a query of the filter's words that takes seconds.
class SlowLike {
public:
    SlowLike() {
        calls().clear();
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install));
    }
    ~SlowLike() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install)); }
    static int callsOf(const std::string& pattern) {
        const std::lock_guard lock(mutex());
        return calls()[pattern];
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::map<std::string, int>& calls() {
        static std::map<std::string, int> c;
        return c;
    }
    // The filter's patterns only: "%word%", with \ before a wildcard.
    static void like(sqlite3_context* context, int, sqlite3_value** values) {
        const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
        const auto* value = reinterpret_cast<const char*>(sqlite3_value_text(values[1]));
        {
            const std::lock_guard lock(mutex());
            ++calls()[pattern ? pattern : ""];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        if (!pattern || !value) {
            sqlite3_result_null(context);
            return;
        }
        std::string word, text;
        for (const char* c = pattern; *c; ++c)
            if (*c == '\\' && c[1])
                word += static_cast<char>(std::tolower(*++c));
            else if (*c != '%')
                word += static_cast<char>(std::tolower(*c));
        for (const char* c = value; *c; ++c)
            text += static_cast<char>(std::tolower(*c));
        sqlite3_result_int(context, text.find(word) != std::string::npos);
    }
    static int install(sqlite3* db, char**, const sqlite3_api_routines*) {
        for (const int args : {2, 3})
            sqlite3_create_function(db, "like", args, SQLITE_UTF8, nullptr, &like, nullptr,
                                    nullptr);
        return SQLITE_OK;
    }
};

// 300 recordings, more than a page: r000 (quietest) .. r299 (loudest); serials by tens.
class ArchiveWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(scratch.path("archive"));
        for (int i = 0; i < 300; ++i)
            scratch.write(QStringLiteral("archive/r%1.owf").arg(i, 3, 10, QLatin1Char('0')),
                          owfFile(50, 10 * i + 1, "UNIT-" + std::to_string(i / 100)));
        QString why;
        auto db = catalog::Database::open(dbFile(), why);
        ASSERT_TRUE(db) << why.toStdString();
        catalog::ScanCounts counts;
        ASSERT_TRUE(catalog::scan(*db, {scratch.path("archive").toStdString()}, {}, counts, why));
    }
    std::string dbFile() const { return scratch.path("catalog.sqlite").toStdString(); }

    Scratch scratch;
};

TEST_F(ArchiveWindowTest, ShowsAPageAtATimeSortedAndFilteredInSql) {
    ArchiveWindow w;
    ASSERT_TRUE(w.openCatalogue(QString::fromStdString(dbFile())));
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(w.model->total(), 300);
    EXPECT_EQ(w.model->rowCount(), ArchiveModel::PAGE);
    ASSERT_TRUE(w.model->canFetchMore({}));
    w.model->fetchMore({});
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(w.model->rowCount(), 300);
    EXPECT_EQ(cellText(w, 0, "name"), "r000.owf");

    w.table->sortByColumn(ArchiveModel::shownColumnOf("rms_value"), Qt::DescendingOrder);
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(cellText(w, 0, "name"), "r299.owf");
    w.table->sortByColumn(ArchiveModel::shownColumnOf("serial"), Qt::AscendingOrder);
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(cellText(w, 0, "serial"), "UNIT-0");

    // A condition, then words and a condition; the order stays.
    ASSERT_TRUE(filtered(w, QStringLiteral("serial = UNIT-2")));
    EXPECT_EQ(w.model->total(), 100);
    EXPECT_TRUE(w.filter->reason->text().isEmpty());
    ASSERT_TRUE(filtered(w, QStringLiteral("r29 rms_value >= 2.95")));
    EXPECT_EQ(w.model->total(), 7); // r293..r299
    // A condition it cannot read: said in red beside the line, the rows as they were.
    ASSERT_TRUE(filtered(w, QStringLiteral("r29 rms_value >= loud")));
    EXPECT_EQ(w.filter->reason->text(), "rms_value: loud is not a number");
    EXPECT_TRUE(w.filter->edit->styleSheet().contains("#c00000"));
    EXPECT_EQ(w.model->total(), 7);
    ASSERT_TRUE(filtered(w, QStringLiteral("r29")));
    EXPECT_TRUE(w.filter->edit->styleSheet().isEmpty());
    EXPECT_EQ(w.model->total(), 10); // r290..r299
}

// Each key is shown at once: the query waits for a pause in typing and runs
// behind the window; a newer filter stops the one still running.
TEST_F(ArchiveWindowTest, KeysAreAnsweredWhileAFilterIsQueriedAndANewerFilterStopsIt) {
    const SlowLike slow; // a word's query over the 300 rows: over two seconds
    ArchiveWindow w;
    ASSERT_TRUE(w.openCatalogue(QString::fromStdString(dbFile())));
    ASSERT_TRUE(settled(w));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::keyClicks(w.filter->edit, "r1");
    EXPECT_EQ(w.filter->edit->text(), "r1");
    EXPECT_EQ(SlowLike::callsOf("%r%") + SlowLike::callsOf("%r1%"), 0)
        << "no query before typing pauses";
    ASSERT_TRUE(QTest::qWaitFor([] { return SlowLike::callsOf("%r1%") > 0; }, 10000));

    // While the query of "r1" runs, a key is taken and shown.
    QTest::keyClick(w.filter->edit, '2');
    EXPECT_EQ(w.filter->edit->text(), "r12");
    EXPECT_FALSE(w.model->settled()) << "the query of r1 runs on";

    ASSERT_TRUE(
        QTest::qWaitFor([&w] { return w.model->settled() && w.model->total() == 10; }, 30000))
        << w.model->total();
    ASSERT_EQ(w.model->rowCount(), 10);
    for (int row = 0; row < 10; ++row)
        EXPECT_TRUE(cellText(w, row, "name").startsWith("r12")) << row;
    // Its rows alone take 700 calls (two hundred rows of three columns that do
    // not match, a hundred that do): it stopped before.
    EXPECT_LT(SlowLike::callsOf("%r1%"), 700);
}

TEST_F(ArchiveWindowTest, TheCountFollowsTheFilter) {
    ArchiveWindow w;
    ASSERT_TRUE(w.openCatalogue(QString::fromStdString(dbFile())));
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(w.countText->text(), "300 recordings");
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"r12", "10 of 300 recordings"},
        {"r123", "1 of 300 recordings"},
        {"serial = UNIT-7", "0 of 300 recordings"},
        {"", "300 recordings"},
    };
    for (const auto& [text, line] : cases) {
        ASSERT_TRUE(filtered(w, text));
        EXPECT_EQ(w.countText->text(), line) << text;
    }
}

TEST_F(ArchiveWindowTest, TheFilterLineHasTheKeysOnOpeningAndAgainOnCtrlF) {
    ArchiveWindow w;
    ASSERT_TRUE(w.openCatalogue(QString::fromStdString(dbFile())));
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(QApplication::focusWidget(), w.filter->edit);
    w.table->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w.table);
    QTest::keyClick(w.table, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.filter->edit);
}

// Any catalogue: one chosen from File, one of the recent ones; the title
// names it; one that cannot be opened is said with its name and the reason.
TEST_F(ArchiveWindowTest, AnyCatalogueOpensFromTheFileMenuOrTheRecentOnes) {
    QSettings().remove("archive/recentCatalogues");
    const QString first = QString::fromStdString(dbFile());
    const QString second = scratch.path("unit 1.sqlite");
    ASSERT_TRUE(QFile::copy(first, second));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(second.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "DELETE FROM recordings WHERE serial <> 'UNIT-1'", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    ScriptedDialogs dialogs;
    ArchiveWindow w;
    w.setDialogs(dialogs);
    ASSERT_TRUE(w.openCatalogue(first));
    ASSERT_TRUE(settled(w));

    dialogs.fileAnswers.push_back(second);
    w.openCatalogueAction->trigger();
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(w.model->total(), 100);
    EXPECT_EQ(w.countText->text(), "100 recordings");
    EXPECT_EQ(w.windowTitle(), second + " - Archive - Kelvane");
    EXPECT_EQ(ArchiveWindow::recentCatalogues(), (QStringList{second, first}));

    emit w.recentMenu->aboutToShow();
    const QList<QAction*> recent = w.recentMenu->actions();
    ASSERT_EQ(recent.size(), 2);
    ASSERT_EQ(recent[1]->text(), first);
    recent[1]->trigger();
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(w.model->total(), 300);
    EXPECT_EQ(w.windowTitle(), first + " - Archive - Kelvane");

    const QString wrong = scratch.write("notes.sqlite", QByteArray(4096, 'x'));
    dialogs.fileAnswers.push_back(wrong);
    w.openCatalogueAction->trigger();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_TRUE(dialogs.errors[0].startsWith(wrong + ": ")) << dialogs.errors[0].toStdString();
    EXPECT_EQ(w.windowTitle(), first + " - Archive - Kelvane") << "the catalogue shown stays";

    // A recent catalogue deleted since is refused by name, never made anew empty.
    ASSERT_TRUE(QFile::remove(second));
    emit w.recentMenu->aboutToShow();
    w.recentMenu->actions()[1]->trigger();
    ASSERT_EQ(dialogs.errors.size(), 2u);
    EXPECT_EQ(dialogs.errors[1], second + ": No such file or directory");
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_EQ(w.windowTitle(), first + " - Archive - Kelvane");
    QSettings().remove("archive/recentCatalogues");
}

TEST_F(ArchiveWindowTest, RowsCarryAThumbnailAndDragOutAsFiles) {
    ArchiveWindow w;
    ASSERT_TRUE(w.openCatalogue(QString::fromStdString(dbFile())));
    ASSERT_TRUE(settled(w));
    const QImage thumbnail = w.model->index(3, 0).data(Qt::DecorationRole).value<QImage>();
    ASSERT_FALSE(thumbnail.isNull());
    // A rising ramp: its first column is drawn at the bottom, its last at the top.
    auto inked = [&thumbnail](int x, int y) { return qAlpha(thumbnail.pixel(x, y)) > 0; };
    EXPECT_TRUE(inked(0, thumbnail.height() - 1));
    EXPECT_FALSE(inked(0, 0));
    EXPECT_TRUE(inked(thumbnail.width() - 1, 0));

    w.table->selectRow(1);
    const std::unique_ptr<QMimeData> mime(
        w.model->mimeData(w.table->selectionModel()->selectedIndexes()));
    ASSERT_EQ(mime->urls().size(), 1);
    EXPECT_EQ(mime->urls()[0].toLocalFile(), scratch.path("archive/r001.owf"));
}

TEST_F(ArchiveWindowTest, AddFolderScansInTheBackgroundAndRescanReadsNothingAgain) {
    Scratch other;
    QDir().mkpath(other.path("more"));
    for (int i = 0; i < 40; ++i)
        other.write(QStringLiteral("more/m%1.owf").arg(i), owfFile(50, i + 1, "UNIT-9"));
    ArchiveWindow w;
    ASSERT_TRUE(w.openCatalogue(QString::fromStdString(dbFile())));
    w.addFolder(other.path("more"));
    EXPECT_TRUE(w.cancelButton->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!w.cancelButton->isEnabled(), 30000);
    EXPECT_EQ(w.progressText->text(), "40 added, 0 updated, 0 removed, 0 unchanged, 0 unreadable");
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(w.model->total(), 340);
    // Rescan: the folders scanned here again, nothing read.
    w.rescan();
    QTRY_VERIFY_WITH_TIMEOUT(!w.cancelButton->isEnabled(), 30000);
    EXPECT_EQ(w.progressText->text(), "0 added, 0 updated, 0 removed, 40 unchanged, 0 unreadable");
}

// A recording cut short (fewer samples than its header announces) is marked:
// its samples read "N of M", its row in another colour; whole ones are not.
TEST_F(ArchiveWindowTest, ARecordingCutShortIsMarked) {
    tools::OwfImage cut;
    cut.maxData = 4096;
    cut.samples = ramp(20);
    scratch.write("archive/cut.owf", cut.bytes());
    ArchiveWindow w;
    ASSERT_TRUE(w.openCatalogue(QString::fromStdString(dbFile())));
    w.rescan();
    QTRY_VERIFY_WITH_TIMEOUT(!w.cancelButton->isEnabled(), 30000);
    // By name: cut.owf, then r000.owf.
    ASSERT_EQ(cellText(w, 0, "name"), "cut.owf");
    const int samples = ArchiveModel::shownColumnOf("samples");
    for (int row = 0; row < 2; ++row) {
        const bool isCut = cellText(w, row, "name") == "cut.owf";
        SCOPED_TRACE(isCut ? "cut short" : "whole");
        EXPECT_EQ(cellText(w, row, "samples"), isCut ? "20 of 4096" : "50");
        EXPECT_EQ(w.model->index(row, samples).data(Qt::ForegroundRole).isValid(), isCut);
        EXPECT_EQ(w.model->index(row, 1).data(Qt::ToolTipRole).toString().contains("Cut short"),
                  isCut);
    }
    EXPECT_EQ(w.model->pathAt(0), scratch.path("archive/cut.owf"));
}

TEST_F(ArchiveWindowTest, ChannelsAndSampleFormatAreColumnsHiddenUntilChosen) {
    // Two 16-bit channels of 10 frames, written byte by byte.
    QByteArray wav("RIFF");
    auto le = [&wav](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    le(36 + 40, 4);
    wav.append("WAVEfmt ");
    for (const auto& [value, bytes] : std::vector<std::pair<std::uint32_t, int>>{
             {16, 4}, {1, 2}, {2, 2}, {8000, 4}, {32000, 4}, {4, 2}, {16, 2}})
        le(value, bytes);
    wav.append("data");
    le(40, 4);
    for (int k = 0; k < 20; ++k)
        le(static_cast<std::uint32_t>(k), 2);
    scratch.write("archive/a-stereo.wav", wav);
    QSettings().remove("archive/columns");
    ArchiveWindow w;
    ASSERT_TRUE(w.openCatalogue(QString::fromStdString(dbFile())));
    w.rescan();
    QTRY_VERIFY_WITH_TIMEOUT(!w.cancelButton->isEnabled(), 30000);
    ASSERT_EQ(cellText(w, 0, "name"), "a-stereo.wav");
    QHeaderView* header = w.table->horizontalHeader();
    for (const char* column : {"channels", "sample_format"}) {
        SCOPED_TRACE(column);
        EXPECT_TRUE(header->isSectionHidden(ArchiveModel::shownColumnOf(column)));
    }
    EXPECT_EQ(cellText(w, 0, "channels"), "2");
    EXPECT_EQ(cellText(w, 0, "sample_format"), "pcm16");
    EXPECT_EQ(cellText(w, 1, "channels"), "1");
    EXPECT_EQ(w.model
                  ->headerData(ArchiveModel::shownColumnOf("sample_format"), Qt::Horizontal,
                               Qt::DisplayRole)
                  .toString(),
              "sample format");
    ASSERT_TRUE(filtered(w, "channels > 1"));
    EXPECT_EQ(w.model->total(), 1);
}

// A catalogue of version 1 of the schema that may not be written (read-only, in
// a read-only folder): listed as it is, never upgraded nor scanned into. A chmod
// stops no root, so what counts is that the file's bytes stay the same.
TEST_F(ArchiveWindowTest, AReadOnlyCatalogueOfAnOlderSchemaIsListedAndLeftAsItIs) {
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dbFile().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "DROP INDEX recordings_stamp; PRAGMA user_version = 1", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const QString file = QString::fromStdString(dbFile());
    const QString folder = QFileInfo(file).path();
    auto hash = [&file] {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha256);
    };
    ASSERT_EQ(chmod(dbFile().c_str(), 0444), 0);
    ASSERT_EQ(chmod(folder.toUtf8().constData(), 0555), 0);
    const QByteArray before = hash();
    {
        ArchiveWindow w;
        ASSERT_TRUE(w.openCatalogue(file)) << w.progressText->text().toStdString();
        ASSERT_TRUE(settled(w));
        EXPECT_EQ(w.model->total(), 300);
        w.table->sortByColumn(ArchiveModel::shownColumnOf("rms_value"), Qt::DescendingOrder);
        ASSERT_TRUE(settled(w));
        EXPECT_EQ(cellText(w, 0, "name"), "r299.owf");
        EXPECT_EQ(w.countText->text(), "300 recordings (read only)");
        EXPECT_FALSE(w.addFolderButton->isEnabled());
        EXPECT_FALSE(w.rescanButton->isEnabled());
        w.rescan();
        EXPECT_FALSE(w.cancelButton->isEnabled()) << "no scan started";
    }
    EXPECT_EQ(hash(), before);
    chmod(folder.toUtf8().constData(), 0755);
    chmod(dbFile().c_str(), 0644);
    QSettings().remove("archive/columns"); // the order chosen here is not the next window's
}

TEST(ArchiveFromMainWindow, ARowOpensInTheMainAndTheWaveformWindow) {
    Scratch dir;
    READBREAK = false;
    TForm1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    qputenv("XDG_DATA_HOME", dir.path("data").toUtf8());
    QDir().mkpath(dir.path("recordings"));
    const QString first = dir.write("recordings/a.owf", owfFile(200, 1, "UNIT-1"));
    const QString second = dir.write("recordings/b.owf", owfFile(200, 500, "UNIT-2"));
    form.openArchive(dir.path("recordings"));
    ArchiveWindow* archive = form.archiveWindow();
    ASSERT_TRUE(archive);
    QTRY_VERIFY_WITH_TIMEOUT(!archive->cancelButton->isEnabled(), 30000);
    EXPECT_TRUE(QFile::exists(dir.path("data/kelvane/catalog.sqlite")));
    ASSERT_TRUE(settled(*archive));
    ASSERT_EQ(archive->model->rowCount(), 2);

    archive->table->selectRow(1);
    QTest::mouseClick(archive->openButton, Qt::LeftButton);
    EXPECT_EQ(form.ebInput->text(), second);
    ASSERT_TRUE(form.waveformWindow());
    EXPECT_TRUE(form.waveformWindow()->isVisible());
    ASSERT_EQ(form.waveformWindow()->layers().size(), 1u);

    // Compare: both in one waveform window.
    archive->table->selectAll();
    QTest::mouseClick(archive->compareButton, Qt::LeftButton);
    EXPECT_EQ(form.ebInput->text(), first);
    EXPECT_EQ(form.waveformWindow()->layers().size(), 2u);
    qunsetenv("XDG_DATA_HOME");
}

// A point of the trend opens its recording alone: none of the traces the
// waveform window held before it was closed.
TEST(ArchiveFromMainWindow, TheTrendsClickOpensItsRecordingAloneInTheWaveformWindow) {
    Scratch dir;
    READBREAK = false;
    TForm1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QDir().mkpath(dir.path("recordings"));
    dir.write("recordings/a.owf", owfFile(200, 1, "UNIT-1"));
    dir.write("recordings/b.owf", owfFile(200, 500, "UNIT-2"));
    const QString db = dir.path("elsewhere/units.sqlite");
    QDir().mkpath(dir.path("elsewhere"));
    qputenv("XDG_DATA_HOME", dir.path("data").toUtf8());
    // Kelvane --archive --db FILE: that catalogue, not the user's.
    StartOptions options;
    ASSERT_EQ(parseStart({"Kelvane", "--archive", "--db", db, dir.path("recordings")}, options),
              std::nullopt);
    EXPECT_TRUE(options.archive);
    EXPECT_EQ(options.db, db);
    form.openArchive(options.file, options.db);
    ArchiveWindow* archive = form.archiveWindow();
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->catalogueFile(), db);
    QTRY_VERIFY_WITH_TIMEOUT(!archive->cancelButton->isEnabled(), 30000);
    EXPECT_FALSE(QFile::exists(dir.path("data/kelvane/catalog.sqlite")));
    ASSERT_TRUE(settled(*archive));
    ASSERT_EQ(archive->model->rowCount(), 2);

    archive->table->selectAll();
    QTest::mouseClick(archive->compareButton, Qt::LeftButton);
    ASSERT_TRUE(form.waveformWindow());
    ASSERT_EQ(form.waveformWindow()->layers().size(), 2u);
    form.waveformWindow()->close();

    archive->showTrend();
    TrendWindow* trend = archive->trendWindow();
    ASSERT_TRUE(trend);
    EXPECT_EQ(trend->status->text(), "2 recordings, 2 units");
    ASSERT_TRUE(trend->rowAt(1, 0));
    const QString second = platform::decodeName(trend->rowAt(1, 0)->path);
    trend->canvas->pointClicked(1, 0);
    EXPECT_EQ(form.ebInput->text(), second);
    EXPECT_TRUE(form.waveformWindow()->isVisible());
    EXPECT_EQ(form.waveformWindow()->layers().size(), 1u);
    qunsetenv("XDG_DATA_HOME");
    QSettings().remove("archive/recentCatalogues");
}

// The archive's rows are recordings by their content: one whose name says
// otherwise opens and compares as what it is. The Read button, on the same name,
// still goes by the name.
TEST(ArchiveFromMainWindow, ARecordingIsOpenedAndComparedByItsContentWhateverItsName) {
    Scratch dir;
    READBREAK = false;
    ScriptedDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    qputenv("XDG_DATA_HOME", dir.path("data").toUtf8());
    QDir().mkpath(dir.path("recordings"));
    const QString asWav = dir.write("recordings/a.wav", owfFile(200, 1, "UNIT-1"));
    dir.write("recordings/b.dat", owfFile(200, 500, "UNIT-2"));
    form.openArchive(dir.path("recordings"));
    ArchiveWindow* archive = form.archiveWindow();
    ASSERT_TRUE(archive);
    QTRY_VERIFY_WITH_TIMEOUT(!archive->cancelButton->isEnabled(), 30000);
    ASSERT_TRUE(settled(*archive));
    ASSERT_EQ(archive->model->rowCount(), 2);

    const int row = archive->model->pathAt(0) == asWav ? 0 : 1;
    ASSERT_EQ(archive->model->pathAt(row), asWav);
    archive->table->selectRow(row);
    QTest::mouseClick(archive->openButton, Qt::LeftButton);
    EXPECT_EQ(form.ebInput->text(), asWav);
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
    ASSERT_TRUE(form.waveformWindow());
    ASSERT_EQ(form.waveformWindow()->layers().size(), 1u);

    archive->table->selectAll();
    QTest::mouseClick(archive->compareButton, Qt::LeftButton);
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
    EXPECT_EQ(form.waveformWindow()->layers().size(), 2u);

    form.btReadClick(); // the first of the two, read by its name
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], form.ebInput->text() + " is Wrong File Type");
    qunsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace kelvane::test
