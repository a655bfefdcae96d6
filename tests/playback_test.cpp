// Playing recordings, heard through a real sound server of the test's own.
#include "playback/player.h"
#include "support/cli_runner.h"
#include "support/fixtures.h"
#include "support/sound_server.h"
#include "support/window_fixture.h"
#include "tools/signal_shapes.h"
#include "window/waveform/waveform_window.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>

#include <signal.h>

namespace {

using namespace kelvane;

// Two seconds of a sweep at 4096 samples a second, 900 counts at most.
tools::OwfImage sweep() {
    tools::Shape shape;
    shape.amplitude = 900;
    tools::OwfImage image;
    image.secondsPerSample = 1.0f / 4096;
    image.maxData = 8192;
    image.samples = tools::makeSignal(shape, 8192, 4096);
    return image;
}

TEST(Play, TheCommandSoundsTheConvertedSamplesAtTheRateTimesTheSpeed) {
    test::SoundServer server;
    if (!server.up())
        GTEST_FAIL() << "the sound server did not start";
    test::Scratch dir;
    const tools::OwfImage image = sweep();
    const QString in = dir.write("sweep.owf", image.bytes());
    const std::vector<std::int16_t> expected = playback::playedSamples(image.samples, 16);
    for (const double speed : {1.0, 4.0}) {
        SCOPED_TRACE(speed);
        const int rate = static_cast<int>(4096 * speed);
        const QString raw = dir.path(QString("heard-%1.raw").arg(speed));
        server.record(rate, raw);
        const test::Outcome run = test::runProcess(
            KELVANE_CLI, {"play", "-m", "16", "--speed", QString::number(speed), in},
            server.environment());
        server.stopRecording();
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const test::Heard h = test::heard(expected, test::readBytes(raw), rate);
        std::printf("play at %gx: correlation %.4f, sounding %.3f s of %.3f s\n", speed,
                    h.correlation, h.seconds, 8192 / (4096 * speed));
        EXPECT_GE(h.correlation, 0.95);
        EXPECT_NEAR(h.seconds, 8192 / (4096 * speed), 0.05);
    }
}

TEST(Play, CtrlCStopsCleanlyAndNoServerIsReported) {
    test::Scratch dir;
    const QString in = dir.write("sweep.owf", sweep().bytes());
    {
        test::SoundServer server;
        ASSERT_TRUE(server.up());
        QProcess play;
        play.setProcessEnvironment(server.environment());
        play.start(KELVANE_CLI, {"play", "--speed", "0.125", in}); // 16 seconds
        ASSERT_TRUE(play.waitForStarted(10000));
        ASSERT_TRUE(server.waitForPlaying(20000)) << "it plays";
        QThread::msleep(300);
        ::kill(static_cast<pid_t>(play.processId()), SIGINT);
        ASSERT_TRUE(play.waitForFinished(5000)) << "stops at once";
        EXPECT_EQ(play.exitCode(), 130);
    }
    // No server at all: an error at once, nothing hangs.
    test::Scratch empty;
    QProcessEnvironment none;
    none.insert("XDG_RUNTIME_DIR", empty.path("."));
    none.insert("PULSE_SERVER", "unix:" + empty.path("none"));
    const test::Outcome run = test::runProcess(KELVANE_CLI, {"play", in}, none);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith("kelvane-cli: No audio output: ")) << run.err.toStdString();
}

} // namespace

namespace {

class PlayWindow : public test::WindowTest {};

TEST_F(PlayWindow, SpaceSoundsTheSpanWithAMovingPlayheadAndStopsCleanly) {
    test::SoundServer server;
    ASSERT_TRUE(server.up());
    // This process's own sound goes to the test's server.
    const QProcessEnvironment env = server.environment();
    qputenv("XDG_RUNTIME_DIR", env.value("XDG_RUNTIME_DIR").toUtf8());
    qputenv("HOME", env.value("HOME").toUtf8());
    const tools::OwfImage image = sweep();
    readFile(dir.write("sweep.owf", image.bytes()));
    form.lbADCmult->setCurrentRow(4); // 16
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    WaveformWindow* view = form.waveformWindow();
    const std::vector<std::int16_t> expected = playback::playedSamples(image.samples, 16);
    for (const double speed : {1.0, 4.0}) {
        SCOPED_TRACE(speed);
        while (view->speed() < speed)
            view->changeSpeed(1);
        const int rate = static_cast<int>(4096 * speed);
        const QString raw = dir.path(QString("window-%1.raw").arg(speed));
        server.record(rate, raw);
        view->canvas->setFocus();
        QTest::keyClick(view->canvas, Qt::Key_Space);
        ASSERT_TRUE(view->playing()) << view->message->text().toStdString();
        std::vector<double> heads;
        QElapsedTimer clock;
        clock.start();
        while (view->playing() && clock.elapsed() < 10000) {
            QTest::qWait(100);
            if (const auto at = view->playhead())
                heads.push_back(*at);
        }
        server.stopRecording();
        EXPECT_FALSE(view->playing()) << "it ends by itself";
        ASSERT_GE(heads.size(), 3u);
        EXPECT_GT(heads.back(), heads.front()) << "the playhead advances";
        const test::Heard h = test::heard(expected, test::readBytes(raw), rate);
        std::printf("window at %gx: correlation %.4f, sounding %.3f s\n", speed, h.correlation,
                    h.seconds);
        EXPECT_GE(h.correlation, 0.95);
        EXPECT_NEAR(h.seconds, 8192 / (4096 * speed), 0.05);
    }
    // Space again, and the context menu's action, stop at once.
    QTest::keyClick(view->canvas, Qt::Key_Space);
    EXPECT_TRUE(view->playing());
    QTest::keyClick(view->canvas, Qt::Key_Space);
    EXPECT_FALSE(view->playing());
    view->playAction->trigger();
    EXPECT_TRUE(view->playing());
    view->playAction->trigger();
    EXPECT_FALSE(view->playing());
    EXPECT_FALSE(view->playhead().has_value());
}

TEST_F(PlayWindow, WithoutASoundServerTheStatusLineSaysSo) {
    test::Scratch empty;
    qputenv("XDG_RUNTIME_DIR", empty.path(".").toUtf8());
    qputenv("PULSE_SERVER", ("unix:" + empty.path("none")).toUtf8());
    readFile(dir.write("sweep.owf", sweep().bytes()));
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    WaveformWindow* view = form.waveformWindow();
    QElapsedTimer clock;
    clock.start();
    view->togglePlay();
    EXPECT_LT(clock.elapsed(), 5000) << "nothing hangs";
    EXPECT_FALSE(view->playing());
    EXPECT_TRUE(view->message->text().startsWith("No audio output: "))
        << view->message->text().toStdString();
}

} // namespace
