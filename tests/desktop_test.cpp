// The program as the desktop starts it: a FILE on the command line, files
// dropped onto the window.
#include "platform/file_names.h"
#include "support/window_fixture.h"
#include "window/start.h"

#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace kelvane;
using Desktop = test::WindowTest;

// std::nullopt is expected for both accepted command lines, with the FILE left in options.file,
// spaces and all. Setting options back to {} in between makes the empty file of the second call a
// result of that call and not a leftover.
TEST(DesktopStart, TakesOneFileAndRefusesUnknownOptionsBeforeAnyWindow) {
    StartOptions options;
    EXPECT_EQ(parseStart({"Kelvane", "/data/run 7.owf"}, options), std::nullopt);
    EXPECT_EQ(options.file, "/data/run 7.owf");
    options = {};
    EXPECT_EQ(parseStart({"Kelvane"}, options), std::nullopt);
    EXPECT_EQ(options.file, "");

    // Qt's own options are left to Qt, in every form it takes them.
    EXPECT_EQ(withoutQtOptions({"Kelvane", "-platform", "offscreen", "-style=Fusion", "--reverse",
                                "a.owf", "--display", ":1", "-geometry", "640x480+0+0"}),
              QStringList({"Kelvane", "a.owf"}));
    // After "--" everything is an operand, so "-style" stays although it is a Qt option elsewhere.
    EXPECT_EQ(withoutQtOptions({"Kelvane", "--", "-style"}),
              QStringList({"Kelvane", "--", "-style"}));
    // Names have to match in full: "-platformx" merely begins like one of Qt's, and "-reverse" is
    // a switch without a value, so "-reverse=1" is not Qt's either. Both are kept.
    EXPECT_EQ(withoutQtOptions({"Kelvane", "-platformx", "-reverse=1"}),
              QStringList({"Kelvane", "-platformx", "-reverse=1"}));

    // As a process with no display at all: each answers before a window could open.
    struct Case {
        QStringList args;
        int exitCode;
        const char* out;
        const char* err;
    };
    for (const Case& c : {Case{{"--help"}, 0, "Usage: Kelvane [options] [FILE]", ""},
                          Case{{"--version"}, 0, "Kelvane ", ""},
                          Case{{"-style", "Fusion", "--version"}, 0, "Kelvane ", ""},
                          Case{{"--bogus"}, 2, "", "Kelvane: Unknown option 'bogus'."},
                          Case{{"a.owf", "b.owf"}, 2, "", "Kelvane: one FILE at the most"}}) {
        // The child gets the xcb platform but neither display variable, so creating a Qt GUI
        // application would end it with another result. The expected exit code and text therefore
        // show that the command line was answered first.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KELVANE_APP), c.args);
        // False also when the program cannot be started. The assertion leaves the test then, as
        // there would be no exit code or output to look at.
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
        // Only the beginning is compared, so the version number after "Kelvane " may change
        // freely.
        EXPECT_TRUE(process.readAllStandardOutput().startsWith(c.out))
            << c.args.join(' ').toStdString();
        // Reading empties the process's buffer, so the bytes are kept for both checks: the error
        // comes first and the usage after it.
        const QByteArray err = process.readAllStandardError();
        EXPECT_TRUE(err.startsWith(c.err)) << err.toStdString();
        if (c.exitCode == 2) {
            EXPECT_TRUE(err.contains("Usage: Kelvane")) << "the usage follows the error";
        }
    }
}

TEST(DesktopStart, QtsOwnPlatformOptionIsTakenWithAFile) {
    // No display: the window opens only if -platform offscreen reached Qt.
    test::Scratch dir;
    const QString path = dir.write("start.owf", test::owfRecording(100, 100).bytes());
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    process.setProcessEnvironment(environment);
    // An explicit -platform takes precedence over QT_QPA_PLATFORM, so "offscreen" has to win over
    // the xcb set above.
    process.start(QStringLiteral(KELVANE_APP), {"-platform", "offscreen", path});
    ASSERT_TRUE(process.waitForStarted(30000));
    // A timeout is the good result here: the process is still running after 1.5 seconds. With the
    // xcb platform and no display it would have ended by itself, and its error output is printed
    // in that case.
    EXPECT_FALSE(process.waitForFinished(1500)) << process.readAllStandardError().toStdString();
    // The window would stay open for ever, so the process is killed, then waited for, so that it
    // has ended before the scratch folder it reads from goes away.
    process.kill();
    process.waitForFinished(30000);
}

TEST_F(Desktop, AFileNamedAtStartIsListedAsSelectFileThenReadWould) {
    const QString path = dir.write("start.owf", test::owfRecording(100, 100).bytes());
    // No button is pressed: this one call has to fill the input field, enable both buttons, set
    // SINPUTFILENAME and produce the whole listing.
    form.openFile(path);
    EXPECT_EQ(form.ebInput->text(), path);
    EXPECT_TRUE(form.btRead->isEnabled());
    EXPECT_TRUE(form.btConvert->isEnabled());
    EXPECT_EQ(SINPUTFILENAME, path);
    const auto lines = memoLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "WAVEFORM");
    EXPECT_EQ(lines.back(), "Data points read: 100");
}

// A drag of `files` over the window at `target`, then a drop there; returns
// whether the window took the drag.
bool dragAndDrop(QWidget* target, const QList<QUrl>& files) {
    // The events only point at this object. It can live on the stack because sendEvent delivers
    // before it returns.
    QMimeData data;
    data.setUrls(files);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused drag gets no drop, as on a real desktop. False can thus come from either step, and
    // a caller sees no difference.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

TEST_F(Desktop, ADroppedFileIsRead) {
    const QString path = dir.write("dropped.owf", test::owfRecording(200, 200).bytes());
    // Onto the listing: the window takes it, not the text control.
    EXPECT_TRUE(dragAndDrop(form.Memo1->viewport(), {QUrl::fromLocalFile(path)}));
    EXPECT_EQ(form.ebInput->text(), path);
    EXPECT_TRUE(form.btRead->isEnabled());
    EXPECT_EQ(memoLines().back(), "Data points read: 200");
}

TEST_F(Desktop, ADroppedNameIsTakenAsTheBytesTheFileManagerSent) {
    // As a file manager sends them: percent-encoded bytes, here a space, UTF-8
    // and a Latin-1 byte that is not UTF-8 (an old instrument's FAT stick).
    const QByteArray folder = platform::encodeName(dir.path(""));
    // The literals are split or written byte by byte on purpose: the last name holds a lone E9,
    // which is not valid UTF-8.
    for (const QByteArray& name : {QByteArray("run 7.owf"), QByteArray("r\xC3\xA9sum\xC3\xA9.owf"),
                                   QByteArray("caf\xE9.owf")}) {
        const QByteArray path = folder + name;
        const QByteArray bytes = test::owfRecording(200, 200).bytes();
        // The file is made with the POSIX calls because they take the name as plain bytes, with no
        // conversion from a QString on the way.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
        ::close(fd);
        // Slashes are kept and other special bytes are encoded: "run 7.owf" becomes "run%207.owf"
        // and the lone E9 becomes "%E9".
        const QUrl url = QUrl::fromEncoded("file://" + path.toPercentEncoding("/"));
        EXPECT_TRUE(dragAndDrop(&form, {url})) << url.toString().toStdString();
        // The field holds a QString, so it is turned back into bytes first. The name must survive
        // the way from URL to text to bytes unchanged.
        EXPECT_EQ(platform::encodeName(form.ebInput->text()), path);
        EXPECT_EQ(memoLines().back(), "Data points read: 200") << path.toStdString();
        ::unlink(path.constData()); // the scratch folder cannot remove a name that is not UTF-8
    }
    // A file on another machine is not a local file.
    EXPECT_FALSE(dragAndDrop(&form, {QUrl("file://server/share/a.owf")}));
}

TEST_F(Desktop, ADropDuringAListingStopsItThenReadsTheNewFile) {
    const QString first = dir.write("first.owf", test::owfRecording(60000, 60000).bytes());
    // The serial number marks the second recording, so its listing can be told from the first
    // one's.
    auto second = test::owfRecording(100, 100);
    second.serialNumber = "SECOND";
    const QString next = dir.write("second.owf", second.bytes());
    // Registered before the read starts. The drop happens inside the running listing of the first
    // file, at sample 1000 of 60000.
    whenSampleTaken(1000, [&] {
        EXPECT_TRUE(form.reading());
        EXPECT_TRUE(dragAndDrop(&form, {QUrl::fromLocalFile(next)}));
        EXPECT_TRUE(READBREAK) << "the running listing is told to stop";
        EXPECT_EQ(DATABUFFER[59999], 0) << "and the new read waits for it to end";
    });
    // Nothing is waited for after this call: the checks below rely on the second file having been
    // listed when it returns.
    readFile(first);
    const auto lines = memoLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Serial Number: SECOND"), lines.end());
    EXPECT_EQ(lines.back(), "Data points read: 100");
    EXPECT_EQ(form.ebInput->text(), next);
}

// Both files exist and hold valid recordings, so the refusal is due to their number and not to
// their contents. The empty field and the disabled button show that a refused drop changes
// nothing.
TEST_F(Desktop, ADropOfSeveralFilesOrOfARemoteOneIsRefused) {
    const QString a = dir.write("a.owf", test::owfRecording(100, 100).bytes());
    const QString b = dir.write("b.owf", test::owfRecording(100, 100).bytes());
    EXPECT_FALSE(dragAndDrop(&form, {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
    EXPECT_FALSE(dragAndDrop(&form, {QUrl("https://example.org/a.owf")}));
    EXPECT_EQ(form.ebInput->text(), "");
    EXPECT_FALSE(form.btRead->isEnabled());
}

} // namespace
