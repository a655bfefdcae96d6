// The waveform window on the screen it was opened on, under a window manager:
// with the panel, the spectrum pane and two traces, nothing lies outside the
// screen and the trace and the spectrum each keep room to be read. Run on a
// small screen and on a large one at scale 2.
#include "support/cli_runner.h"
#include "support/gui_window.h"
#include "support/window_fixture.h"
#include "window/archive/archive_window.h"
#include "window/archive/trend_window.h"
#include "window/waveform/waveform_window.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTableWidget>

#include <functional>

namespace {

using namespace kelvane;

class Fit : public test::WindowTest {};

constexpr int LANE_HEIGHT = 40; // pixels of each lane's plot

TEST_F(Fit, WithThePanelTheSpectrumAndTwoTracesEverythingIsOnTheScreen) {
    readFile(dir.write("first.owf", test::owfRecording(8192, 8192).bytes()));
    WaveformWindow* view = test::openActive(form);
    ASSERT_EQ(QApplication::activeWindow(), view);
    dialogs.fileAnswers.push_back(dir.write("second.owf", test::owfRecording(8192, 4096).bytes()));
    view->addAction_->trigger();
    const int widthBefore = view->width();
    view->showSpectrum->trigger();
    ASSERT_TRUE(view->panel->isVisible());
    ASSERT_TRUE(view->spectrum->isVisible());
    QTest::qWait(1500); // the window manager has placed the frame

    const QRect screen = view->screen()->availableGeometry();
    std::printf("screen %dx%d (scale %g), frame %dx%d, trace %d px, spectrum %d px tall\n",
                screen.width(), screen.height(), view->devicePixelRatio(),
                view->frameGeometry().width(), view->frameGeometry().height(),
                view->canvas->height(), view->spectrum->canvas->height());
    EXPECT_TRUE(screen.contains(view->frameGeometry()))
        << "frame " << view->frameGeometry().x() << "," << view->frameGeometry().y() << " "
        << view->frameGeometry().width() << "x" << view->frameGeometry().height();
    EXPECT_LE(view->width(), widthBefore) << "the pane makes the window taller, not wider";
    EXPECT_GE(view->canvas->height(), 120);
    EXPECT_GE(view->spectrum->canvas->height(), 120);
    // Every part of the window, the panel's value column too, lies on the screen.
    const std::vector<QWidget*> parts = {view->canvas, view->spectrum->canvas, view->panel,
                                         view->legend, view->readout};
    for (QWidget* part : parts) {
        const QRect global(part->mapToGlobal(QPoint(0, 0)), part->size());
        EXPECT_TRUE(screen.contains(global)) << part->metaObject()->className();
    }
    QTableWidget* table = view->panel->table;
    const QRect value(table->viewport()->mapToGlobal(QPoint(table->columnViewportPosition(2), 0)),
                      QSize(table->columnWidth(2), 1));
    EXPECT_TRUE(screen.contains(value.topLeft())) << "the Value column starts on the screen";

    // In lanes, each trace keeps a lane tall enough to read its shape and its axis.
    view->setLanes(true);
    QApplication::processEvents();
    const waveform::LanesLayout lanes = view->canvas->laneLayout();
    ASSERT_EQ(lanes.lanes.size(), 2u);
    for (const waveform::Lane& lane : lanes.lanes) {
        std::printf("lane %zu: %d px tall, %zu ticks\n", lane.layer, lane.plot.height(),
                    lane.y.ticks.values.size());
        EXPECT_GE(lane.plot.height(), LANE_HEIGHT);
        EXPECT_GE(lane.y.ticks.values.size(), 2u) << "a scale to read values on";
        EXPECT_TRUE(view->canvas->rect().contains(lane.plot));
    }
}

// A long name and many recordings, stacked in lanes, leave the window on the screen.
TEST_F(Fit, ALongNameAndSixteenLanesStayOnTheScreen) {
    readFile(dir.write("first.owf", test::owfRecording(8192, 8192).bytes()));
    WaveformWindow* view = test::openActive(form);
    const QString title = "left main bearing, test stand 7, run of 17 December at 14.05 after "
                          "the grease change, second attempt.owf";
    ASSERT_FALSE(view->addRecording(dir.write(title, test::owfRecording(20480, 4970).bytes())));
    QTest::qWait(1000);
    struct Stage {
        const char* what;
        std::function<void()> make;
    };
    for (const Stage& stage : std::vector<Stage>{
             {"a long name", [] {}},
             {"three added at once",
              [&] {
                  QStringList names;
                  for (int i = 2; i < 5; ++i)
                      names << dir.write(QString("more %1.owf").arg(i),
                                         test::owfRecording(4096, 4096).bytes());
                  view->addRecordings(names);
              }},
             {"sixteen lanes",
              [&] {
                  for (int i = 5; i < 16; ++i)
                      ASSERT_FALSE(view->addRecording(dir.write(
                          QString("more %1.owf").arg(i), test::owfRecording(4096, 4096).bytes())));
                  view->setLanes(true);
              }},
         }) {
        SCOPED_TRACE(stage.what);
        stage.make();
        QTest::qWait(1000); // the window manager has placed the frame
        const QRect screen = view->screen()->availableGeometry();
        const QRect frame = view->frameGeometry();
        std::printf("%s: frame %dx%d on %dx%d, legend hint %dx%d, trace %d px\n", stage.what,
                    frame.width(), frame.height(), screen.width(), screen.height(),
                    view->legend->sizeHint().width(), view->legend->sizeHint().height(),
                    view->canvas->height());
        EXPECT_TRUE(screen.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " "
                                            << frame.width() << "x" << frame.height();
        const std::vector<QWidget*> parts = {view->canvas, view->legend, view->panel,
                                             view->readout};
        for (QWidget* part : parts) {
            const QRect global(part->mapToGlobal(QPoint(0, 0)), part->size());
            EXPECT_TRUE(screen.contains(global)) << part->metaObject()->className();
        }
        EXPECT_GE(view->canvas->height(), 120);
        // The legend's rows in sight, and the panel's values whole beside it.
        EXPECT_GE(view->legend->height(), view->legend->minimumSizeHint().height());
        QTableWidget* table = view->panel->table;
        EXPECT_LE(table->columnViewportPosition(2) + table->columnWidth(2),
                  table->viewport()->width())
            << "the Value column is seen whole";
    }
}

// The archive window and its trend window fit the screen, title bars too.
TEST_F(Fit, TheArchiveAndTrendWindowsOpenOnTheScreen) {
    QDir().mkpath(dir.path("recordings"));
    dir.write("recordings/one.owf", test::owfRecording(1024, 1024).bytes());
    qputenv("XDG_DATA_HOME", dir.path("data").toUtf8());
    QDir().mkpath(dir.path("data/kelvane"));
    const test::Outcome made = test::cli(
        {"catalog", "--db", dir.path("data/kelvane/catalog.sqlite"), dir.path("recordings")});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();

    form.openArchive();
    ArchiveWindow* archive = form.archiveWindow();
    ASSERT_TRUE(archive);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(archive));
    archive->table->selectAll();
    QTest::mouseClick(archive->trendButton, Qt::LeftButton);
    TrendWindow* trend = archive->trendWindow();
    ASSERT_TRUE(trend);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(trend));
    QTest::qWait(1500); // the window manager has placed the frames

    for (QWidget* window : {static_cast<QWidget*>(archive), static_cast<QWidget*>(trend)}) {
        const QRect screen = window->screen()->availableGeometry();
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(screen.contains(frame))
            << window->metaObject()->className() << " frame " << frame.x() << "," << frame.y()
            << " " << frame.width() << "x" << frame.height() << " on " << screen.width() << "x"
            << screen.height();
    }
}

} // namespace
