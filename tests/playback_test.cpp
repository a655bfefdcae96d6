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
    // 1/4096 is a power of two and exact as a float, so the rate comes back as exactly 4096. It
    // must agree with the rate given to makeSignal, as maxData must with its count.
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
    // The reference uses the same 16 that -m passes to the command, so the sound heard can be
    // compared with it.
    const std::vector<std::int16_t> expected = playback::playedSamples(image.samples, 16, 16);
    for (const double speed : {1.0, 4.0}) {
        SCOPED_TRACE(speed);
        // Recording at the played rate, 4096 or 16384, lets the captured samples line up one to
        // one with the reference at both speeds.
        const int rate = static_cast<int>(4096 * speed);
        const QString raw = dir.path(QString("heard-%1.raw").arg(speed));
        // Recording starts before the command and stops after it has exited, so that neither end
        // of the sound is cut off.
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
        // The 8192 samples last 2 s at normal speed and 0.5 s at four times that.
        EXPECT_NEAR(h.seconds, 8192 / (4096 * speed), 0.05);
    }
}

// A square of ±900 counts that turns every `half` samples.
tools::OwfImage square(std::size_t count, std::size_t half, double rate) {
    tools::OwfImage image;
    image.secondsPerSample = static_cast<float>(1 / rate);
    image.maxData = static_cast<std::int32_t>(count);
    image.samples.resize(count);
    // With half = 4, samples 0 to 3 are 900 and 4 to 7 are -900, so a full period takes 2 * half
    // samples. half must not be zero, as it divides the index.
    for (std::size_t i = 0; i < count; ++i)
        image.samples[i] = (i / half) % 2 ? -900 : 900;
    return image;
}

// The peak memory of a running process, in KB; 0 when it cannot be read.
long peakKb(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The line looks like "VmHWM: 1234 kB": the label's six characters are dropped, then the
    // blanks, and the first word left is the number.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

TEST(Play, EveryPlayedRateSoundsInBoundedMemory) {
    // Played rates (the recording's rate times the speed) far below and above
    // what a sound card plays: each sounds for as long as it should, without
    // the memory of the span resampled whole. The slowest would sound for
    // days: they are heard for a while and stopped.
    test::SoundServer server;
    ASSERT_TRUE(server.up());
    test::Scratch dir;
    constexpr long BOUND_KB = 150 * 1024;
    // One capture rate serves all cases, because only the length of the sound is measured here,
    // not its shape.
    constexpr int HEARD_RATE = 8000;
    // played must equal rate * speed, as in 25000 * 8 = 200000: the command is given the speed and
    // reads the rate from the file, while the expected length is worked out from played.
    struct Case {
        double played;
        double rate, speed;
        std::size_t count, half;
        bool whole; // played to the end, else stopped once heard
    };
    // The lengths are count / played: 240000 s and 30000 s for the two that are stopped, then 2,
    // 2, 2, 1 and 0.3 s for those heard to the end.
    for (const Case& c : std::vector<Case>{
             {0.25, 2, 0.125, 60000, 1, false},
             {2, 16, 0.125, 60000, 1, false},
             {8, 64, 0.125, 16, 2, true},
             {40, 40, 1, 80, 4, true},
             {128, 128, 1, 256, 8, true},
             {4096, 4096, 1, 4096, 4, true},
             {200000, 25000, 8, 60000, 50, true},
         }) {
        SCOPED_TRACE(c.played);
        const QString in = dir.write(QString("square-%1.owf").arg(c.played),
                                     square(c.count, c.half, c.rate).bytes());
        const QString raw = dir.path(QString("heard-%1.raw").arg(c.played));
        server.record(HEARD_RATE, raw);
        QProcess play;
        play.setProcessEnvironment(server.environment());
        play.start(KELVANE_CLI, {"play", "--speed", QString::number(c.speed), in});
        ASSERT_TRUE(play.waitForStarted(10000));
        long peak = 0;
        const double seconds = static_cast<double>(c.count) / c.played;
        QElapsedTimer clock;
        clock.start();
        // A case played whole gets ten seconds beyond its length to start and finish; the others
        // are cut off after 3.5 s.
        const qint64 until = c.whole ? static_cast<qint64>(seconds * 1000) + 10000 : 3500;
        while (play.state() != QProcess::NotRunning && clock.elapsed() < until) {
            // The peak must be read while the process lives, as its /proc entry goes when it ends.
            // The kernel keeps the highest value itself, so a short rise between two readings is
            // not lost.
            peak = std::max(peak, peakKb(play.processId()));
            play.waitForFinished(100);
        }
        if (!c.whole) {
            // Still running shows that the long recording did not end early by itself, which the
            // signal would otherwise hide.
            ASSERT_EQ(play.state(), QProcess::Running) << play.readAllStandardError().toStdString();
            ::kill(static_cast<pid_t>(play.processId()), SIGINT);
            ASSERT_TRUE(play.waitForFinished(5000)) << "stops at once";
        }
        server.stopRecording();
        const QString err = QString::fromUtf8(play.readAllStandardError());
        EXPECT_EQ(play.exitStatus(), QProcess::NormalExit) << err.toStdString();
        // 130 is 128 plus 2, the number of SIGINT, the usual exit code for a program ended by
        // Ctrl+C.
        EXPECT_EQ(play.exitCode(), c.whole ? 0 : 130) << err.toStdString();
        // peakKb gives 0 when it cannot read the value, and 0 would pass the upper bound
        // unnoticed.
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, BOUND_KB) << "KB at the peak";
        // Only the sounding time is used from this result, so a single value does as the
        // reference.
        const test::Heard h = test::heard({900}, test::readBytes(raw), HEARD_RATE);
        std::printf("played at %g Hz: sounding %.3f s, peak %ld KB\n", c.played, h.seconds, peak);
        if (c.whole) {
            EXPECT_NEAR(h.seconds, seconds, 0.15);
        } else {
            EXPECT_GT(h.seconds, 1.0) << "heard while it played";
        }
    }
    // Beyond what can be played: said at once, nothing started.
    const QString fast = dir.write("fast.owf", square(1000, 50, 2e8).bytes());
    QElapsedTimer clock;
    clock.start();
    const test::Outcome run =
        test::runProcess(KELVANE_CLI, {"play", "--speed", "8", fast}, server.environment());
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith("kelvane-cli: No audio output: ")) << run.err.toStdString();
}

TEST(Play, CtrlCStopsCleanlyAndNoServerIsReported) {
    test::Scratch dir;
    const QString in = dir.write("sweep.owf", sweep().bytes());
    {
        // The server lives only in this block and is gone before the second half, which needs a
        // machine without one.
        test::SoundServer server;
        ASSERT_TRUE(server.up());
        QProcess play;
        play.setProcessEnvironment(server.environment());
        play.start(KELVANE_CLI, {"play", "--speed", "0.125", in}); // 16 seconds
        ASSERT_TRUE(play.waitForStarted(10000));
        // The signal has to arrive during playback, so the test waits for the server to report
        // sound and then lets it run a little longer. With 16 s to play, the end cannot come
        // first.
        ASSERT_TRUE(server.waitForPlaying(20000)) << "it plays";
        QThread::msleep(300);
        ::kill(static_cast<pid_t>(play.processId()), SIGINT);
        ASSERT_TRUE(play.waitForFinished(5000)) << "stops at once";
        EXPECT_EQ(play.exitCode(), 130);
    }
    // No server at all: an error at once, nothing hangs.
    test::Scratch empty;
    // This environment starts empty, so the command sees just the two variables set here and
    // cannot find a server through an inherited one.
    QProcessEnvironment none;
    none.insert("XDG_RUNTIME_DIR", empty.path("."));
    none.insert("PULSE_SERVER", "unix:" + empty.path("none"));
    const test::Outcome run = test::runProcess(KELVANE_CLI, {"play", in}, none);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith("kelvane-cli: No audio output: ")) << run.err.toStdString();
}

} // namespace

namespace {

// Adds nothing to the fixture; it only groups the window's playback tests under a name of their
// own.
class PlayWindow : public test::WindowTest {};

TEST_F(PlayWindow, SpaceSoundsTheSpanWithAMovingPlayheadAndStopsCleanly) {
    test::SoundServer server;
    ASSERT_TRUE(server.up());
    // This process's own sound goes to the test's server.
    const QProcessEnvironment env = server.environment();
    // The window plays from within this process, so the variables are set here and not on a child,
    // and before the first sound is started.
    qputenv("XDG_RUNTIME_DIR", env.value("XDG_RUNTIME_DIR").toUtf8());
    qputenv("HOME", env.value("HOME").toUtf8());
    const tools::OwfImage image = sweep();
    readFile(dir.write("sweep.owf", image.bytes()));
    // The multiplier must match the 16 in the reference below, or the window would play other
    // values than those compared.
    form.lbADCmult->setCurrentRow(4); // 16
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    WaveformWindow* view = form.waveformWindow();
    const std::vector<std::int16_t> expected = playback::playedSamples(image.samples, 16, 16);
    for (const double speed : {1.0, 4.0}) {
        SCOPED_TRACE(speed);
        // The speed moves in steps and the loop only raises it, so the speeds in the list have to
        // ascend.
        while (view->speed() < speed)
            view->changeSpeed(1);
        const int rate = static_cast<int>(4096 * speed);
        const QString raw = dir.path(QString("window-%1.raw").arg(speed));
        server.record(rate, raw);
        view->canvas->setFocus();
        QTest::keyClick(view->canvas, Qt::Key_Space);
        // Playback must be under way as soon as the key has been handled; if it is not, the status
        // line goes into the failure message.
        ASSERT_TRUE(view->playing()) << view->message->text().toStdString();
        std::vector<double> heads;
        QElapsedTimer clock;
        clock.start();
        while (view->playing() && clock.elapsed() < 10000) {
            // qWait runs the event loop while it waits, so the window can go on working between
            // readings. The ten-second limit ends the loop if playback never does.
            QTest::qWait(100);
            if (const auto at = view->playhead())
                heads.push_back(*at);
        }
        server.stopRecording();
        EXPECT_FALSE(view->playing()) << "it ends by itself";
        // At four times the speed the sound lasts 0.5 s, which leaves room for about five
        // readings; three are enough to compare the first with the last.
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
    // No events are processed between the key and the check, so starting and stopping have to take
    // effect within the key press itself.
    EXPECT_TRUE(view->playing());
    QTest::keyClick(view->canvas, Qt::Key_Space);
    EXPECT_FALSE(view->playing());
    view->playAction->trigger();
    EXPECT_TRUE(view->playing());
    view->playAction->trigger();
    EXPECT_FALSE(view->playing());
    // Once stopped, the playhead has no value at all, rather than staying where it was.
    EXPECT_FALSE(view->playhead().has_value());
}

TEST_F(PlayWindow, WithoutASoundServerTheStatusLineSaysSo) {
    test::Scratch empty;
    // Both variables point into an empty directory where nothing listens, and they are set before
    // the window first tries to play.
    qputenv("XDG_RUNTIME_DIR", empty.path(".").toUtf8());
    qputenv("PULSE_SERVER", ("unix:" + empty.path("none")).toUtf8());
    readFile(dir.write("sweep.owf", sweep().bytes()));
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    WaveformWindow* view = form.waveformWindow();
    QElapsedTimer clock;
    clock.start();
    // The failure must be known by the time this call returns, as the state and the message are
    // checked straight after it.
    view->togglePlay();
    EXPECT_LT(clock.elapsed(), 5000) << "nothing hangs";
    EXPECT_FALSE(view->playing());
    // Only the start of the message is fixed; the reason that follows depends on the system.
    EXPECT_TRUE(view->message->text().startsWith("No audio output: "))
        << view->message->text().toStdString();
}

} // namespace
