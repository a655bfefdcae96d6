// Failures from outside: permissions, a conversion killed half-way, awkward names.
#include "conversion/wav_conversion.h"
#include "reading/file_ext.h"
#include "support/child.h"
#include "support/cli_runner.h"
#include "support/fixtures.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <unistd.h>

#include <random>

namespace {

using namespace kelvane;
using test::owfRecording;

using test::cli;
using test::Outcome;

TEST(Faults, AFolderWithoutWritePermissionIsReportedAndKept) {
    // Root ignores permissions: the write then runs as the user nobody, in a
    // child that calls the file services itself.
    const passwd* nobody = test::nobodyWhenRoot();
    if (geteuid() == 0 && !nobody)
        GTEST_SKIP() << "running as root and there is no user 'nobody' to run the case as";
    // The scratch folder is opened to 0755 so that the user nobody can reach the locked folder;
    // otherwise the refusal would come from the wrong folder.
    test::Scratch dir;
    ::chmod(QFile::encodeName(dir.path(".")).constData(), 0755);
    QDir().mkpath(dir.path("locked"));
    const QString old = dir.write("locked/old.wav", "precious");
    ::chmod(QFile::encodeName(old).constData(), 0666);
    ::chmod(QFile::encodeName(dir.path("locked")).constData(), 0555);
    // The old file itself is writable for everyone, so for both outputs the refusal comes from the
    // folder, whose mode 0555 lets no staging file be made in it.
    for (const QString& output : {dir.path("locked/new.wav"), old}) {
        const int status = test::inChild(
            [&output] {
                const auto done = conversion::writeWav(output, 2048, test::ramp(60000).data(), 1);
                return done.error == output + " cannot be written: Permission denied" ? 0 : 1;
            },
            nobody);
        EXPECT_EQ(status, 0) << output.toStdString();
    }
    ::chmod(QFile::encodeName(dir.path("locked")).constData(), 0700);
    EXPECT_EQ(test::readBytes(old), "precious");
    // Hidden files are listed too, since a staging file's name would begin with a dot.
    EXPECT_EQ(QDir(dir.path("locked")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"old.wav"});
}

// A reference conversion gives the complete bytes, one timed batch gives the time span, and then
// eight batches are killed at random points within it. Each target must then equal the old or the
// complete bytes; leftovers are allowed until the final undisturbed run, which has to clear them.
TEST(Faults, ABatchKilledAnywhereLeavesEachTargetOldOrWholeAndNothingAfterTheNextRun) {
    test::Scratch dir;
    const QString input = dir.write("in.owf", owfRecording(60000, 60000).bytes());
    ASSERT_EQ(cli({"convert", "-o", dir.path("reference.wav"), input}).exitCode, 0);
    const QByteArray complete = test::readBytes(dir.path("reference.wav"));
    // A header of 44 bytes and 60000 two-byte samples make 120044, so the old file is as long as
    // the new one and only the bytes tell them apart.
    const QByteArray old(120044, 'o');
    QDir().mkpath(dir.path("batch"));
    QStringList inputs{"convert", "-f"};
    for (int i = 0; i < 200; ++i) {
        const QString name = dir.path(QString("batch/r%1.owf").arg(i, 3, 10, QChar(u'0')));
        QFile::copy(input, name);
        inputs << name;
    }
    // Run before each round, as a target left complete by the previous round would satisfy the
    // check without proving anything.
    auto resetTargets = [&] {
        for (int i = 0; i < 200; ++i)
            dir.write(QString("batch/r%1.wav").arg(i, 3, 10, QChar(u'0')), old);
    };
    resetTargets();
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(cli(inputs).exitCode, 0);
    // In microseconds, and at least 5000, so that the kill points still spread out when the timed
    // run was very short.
    const auto runUs =
        static_cast<unsigned long>(std::max<qint64>(timer.nsecsElapsed() / 1000, 5000));
    std::mt19937 random(11);
    for (int round = 0; round < 8; ++round) {
        resetTargets();
        QProcess process;
        process.start(QStringLiteral(KELVANE_CLI), inputs);
        // processId() is 0 while no process runs, and kill() with 0 signals the caller's own
        // process group, so the start has to be confirmed first.
        ASSERT_TRUE(process.waitForStarted());
        QThread::usleep(std::uniform_int_distribution<unsigned long>(0, runUs)(random));
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        process.waitForFinished();
        for (int i = 0; i < 200; ++i) {
            const QByteArray now =
                test::readBytes(dir.path(QString("batch/r%1.wav").arg(i, 3, 10, QChar(u'0'))));
            ASSERT_TRUE(now == old || now == complete) << "round " << round << ", file " << i;
        }
    }
    ASSERT_EQ(cli(inputs).exitCode, 0);
    for (const QString& entry : QDir(dir.path("batch")).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(entry.startsWith('.')) << "left behind: " << entry.toStdString();
}

TEST(Faults, AConversionKilledAnywhereLeavesTheOldFileOrTheWholeNewOne) {
    test::Scratch dir;
    auto recording = owfRecording(60000, 60000);
    const QString input = dir.write("in.owf", recording.bytes());
    const QString target = dir.path("out.wav");
    const QString reference = dir.path("reference.wav");
    ASSERT_EQ(cli({"convert", "-o", reference, input}).exitCode, 0);
    const QByteArray complete = test::readBytes(reference);
    // Removed so that the closing listing holds only the input and the target.
    QFile::remove(reference);
    const QByteArray old(120044, 'o');

    // Kill points spread over the whole run of one conversion.
    QElapsedTimer timer;
    timer.start();
    dir.write("out.wav", old);
    ASSERT_EQ(cli({"convert", "-f", "-o", target, input}).exitCode, 0);
    const qint64 runUs = std::max<qint64>(timer.nsecsElapsed() / 1000, 2000);
    // The fixed seed repeats the sequence of random numbers, though where a kill lands still
    // depends on the machine's timing.
    std::mt19937 random(5);
    int killed = 0;
    for (int i = 0; i < 40; ++i) {
        dir.write("out.wav", old);
        QProcess process;
        process.start(QStringLiteral(KELVANE_CLI), {"convert", "-f", "-o", target, input});
        ASSERT_TRUE(process.waitForStarted());
        QThread::usleep(std::uniform_int_distribution<unsigned long>(
            0, static_cast<unsigned long>(runUs))(random));
        // A conversion may be over before its signal is sent, so the kills that went through are
        // counted and at least one is required.
        killed += ::kill(static_cast<pid_t>(process.processId()), SIGKILL) == 0;
        process.waitForFinished();
        const QByteArray now = test::readBytes(target);
        ASSERT_TRUE(now == old || now == complete) << "a partial file after a kill, run " << i;
    }
    EXPECT_GT(killed, 0);
    ASSERT_EQ(cli({"convert", "-f", "-o", target, input}).exitCode, 0);
    EXPECT_EQ(test::readBytes(target), complete);
    EXPECT_EQ(dir.entries(), QStringList({"in.owf", "out.wav"})) << "no temporary file remains";
}

TEST(Faults, WithoutLocksAWriteFailsOnceAndLeavesNothing) {
    test::Scratch dir;
    const QString in = dir.write("r.owf", owfRecording(100, 5).bytes());
    // LD_PRELOAD splits at spaces: the library is loaded from a name without.
    const QTemporaryDir plain;
    const QString library = plain.filePath("libno-locks.so");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KELVANE_NO_LOCKS), library));
    // ASan wants its runtime first among the loaded libraries and would stop the program over the
    // preloaded one; the option turns that check off.
    const Outcome run =
        cli({"export", in}, {"LD_PRELOAD=" + library, "ASAN_OPTIONS=verify_asan_link_order=0"});
    EXPECT_EQ(run.exitCode, 1);
    // The whole error output is compared, so a retry that reported the failure again would show up
    // here.
    EXPECT_EQ(run.err, dir.path("r.csv") + " cannot be written: No locks available\n");
    EXPECT_EQ(dir.entries(), QStringList{"r.owf"}) << "no staging file is left";
}

TEST(Faults, AwkwardFileNamesAreReadAndConverted) {
    test::Scratch dir;
    const QByteArray bytes = owfRecording(100, 100).bytes();
    // The set covers spaces, letters outside ASCII, an upper-case extension, and the backslash and
    // colon that the name functions treat as separators. The -- in the calls ends the options, so
    // no name is taken for one.
    for (const QString& name :
         {QStringLiteral("with spaces in it.owf"),
          QStringLiteral("r\u00E9sum\u00E9 \u6CE2\u5F62.OWF"), QStringLiteral("back\\slash.owf"),
          QStringLiteral("co:lon.owf"), QStringLiteral("-dash.owf")}) {
        const QString input = dir.write(name, bytes);
        const Outcome listed = cli({"list", "--", input});
        EXPECT_EQ(listed.exitCode, 0) << name.toStdString() << listed.err.toStdString();
        EXPECT_TRUE(listed.out.startsWith("WAVEFORM\n")) << name.toStdString();
        const Outcome converted = cli({"convert", "--", input});
        const QString output = withWavExtension(input);
        EXPECT_EQ(converted.exitCode, 0) << name.toStdString() << converted.err.toStdString();
        EXPECT_EQ(converted.out, output + "\nData points written: 60000\n");
        EXPECT_EQ(test::readBytes(output).size(), 120044) << name.toStdString();
    }
}

} // namespace
