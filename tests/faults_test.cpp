// Failures from outside: permissions, a conversion killed half-way, awkward names.
#include "reading/file_ext.h"
#include "support/cli_runner.h"
#include "support/fixtures.h"

#include <QProcess>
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
    // Root ignores permissions: the conversion then runs as the unprivileged user nobody.
    const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
    if (geteuid() == 0 && !nobody)
        GTEST_SKIP() << "running as root and there is no user 'nobody' to run the case as";
    test::Scratch dir;
    QFile::setPermissions(dir.path("."), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther);
    const QString input = dir.write("in.owf", owfRecording(100, 100).bytes());
    QDir().mkpath(dir.path("locked"));
    const QString old = dir.write("locked/old.wav", "precious");
    QFile::setPermissions(dir.path("locked"),
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);

    QFile::setPermissions(old, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                                   QFile::WriteOther);
    for (const QString& output : {dir.path("locked/new.wav"), old}) {
        const Outcome run = cli({"convert", "--force", "--output", output, input}, {}, nobody);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, output + " cannot be written: Permission denied\n");
    }
    QFile::setPermissions(dir.path("locked"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(test::readBytes(old), "precious");
    EXPECT_EQ(QDir(dir.path("locked")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"old.wav"});
}

TEST(Faults, AConversionKilledAnywhereLeavesTheOldFileOrTheWholeNewOne) {
    test::Scratch dir;
    auto recording = owfRecording(60000, 60000);
    const QString input = dir.write("in.owf", recording.bytes());
    const QString target = dir.path("out.wav");
    const QString reference = dir.path("reference.wav");
    ASSERT_EQ(cli({"convert", "-o", reference, input}).exitCode, 0);
    const QByteArray complete = test::readBytes(reference);
    QFile::remove(reference);
    const QByteArray old(120044, 'o');

    // Kill points spread over the whole run of one conversion.
    QElapsedTimer timer;
    timer.start();
    dir.write("out.wav", old);
    ASSERT_EQ(cli({"convert", "-f", "-o", target, input}).exitCode, 0);
    const qint64 runUs = std::max<qint64>(timer.nsecsElapsed() / 1000, 2000);
    std::mt19937 random(5);
    int killed = 0;
    for (int i = 0; i < 40; ++i) {
        dir.write("out.wav", old);
        QProcess process;
        process.start(QStringLiteral(KELVANE_CLI), {"convert", "-f", "-o", target, input});
        ASSERT_TRUE(process.waitForStarted());
        QThread::usleep(std::uniform_int_distribution<unsigned long>(
            0, static_cast<unsigned long>(runUs))(random));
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

TEST(Faults, AwkwardFileNamesAreReadAndConverted) {
    test::Scratch dir;
    const QByteArray bytes = owfRecording(100, 100).bytes();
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
