// kelvane-cli's options and outputs doing what they say: overlay inputs and
// offsets, names of standard output, repeated outputs, partial runs, report
// pages; and progress on a terminal.
#include "export/npy_export.h"
#include "export/recording_export.h"
#include "support/cli_runner.h"
#include "support/fixtures.h"
#include "tools/signal_shapes.h"

#include <QDir>
#include <QFile>

namespace {

using namespace kelvane;
using test::cli;
using test::Outcome;

// The frequency makes recordings differ in their curves, the serial in the text of tables and
// report pages, where the tests look for it.
QByteArray sineRecording(double frequency, const std::string& serial = "S") {
    tools::Shape shape;
    shape.kind = "sine";
    shape.frequency = frequency;
    return test::signalRecording(shape, serial);
}

// The pages of a PDF as pdftotext reads them, one string a page.
QStringList pagesOf(const QString& pdf, const QString& folder) {
    // Run in the given folder, so the PDF may be named relative to it. A failure is recorded but
    // does not stop the caller, which then sees too few pages.
    const Outcome run = test::shell("pdftotext -layout '" + pdf + "' -", folder);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QStringList pages = run.out.split(u'\f');
    // pdftotext ends each page with a form feed, so three pages split into four pieces, the last
    // one empty. A blank last page is kept, as it has its own form feed.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Compares pictures byte by byte: equal bytes mean that two command lines ask for the same plot,
// different bytes that an offset went to another file.
TEST(CliOverlay, TakesFilesFromAListAndEachOffsetMovesTheFileAfterIt) {
    test::Scratch dir;
    // Two frequencies, so that moving one curve cannot give the same picture as moving the other.
    const QString a = dir.write("a.owf", sineRecording(5));
    const QString b = dir.write("b.owf", sineRecording(7));
    const QString list = dir.write("list", b.toUtf8() + "\n");
    // The picture is named after the first file, so these calls all write a.png. It is removed
    // first, so the bytes returned cannot be left over from an earlier call.
    auto picture = [&](const QStringList& args) {
        QFile::remove(dir.path("a.png"));
        const Outcome run = cli(QStringList{"plot", "--overlay"} + args);
        EXPECT_EQ(run.exitCode, 0) << args.join(' ').toStdString() << run.err.toStdString();
        return test::readBytes(dir.path("a.png"));
    };
    const QByteArray bMoved = picture({"--offset", "0", a, "--offset", "0.5", b});
    const QByteArray aMoved = picture({"--offset", "0.5", a, b});
    ASSERT_FALSE(bMoved.isEmpty());
    EXPECT_NE(aMoved, bMoved);
    // Leaving out the offset of the first file has to equal giving it as 0, as bMoved does.
    EXPECT_EQ(picture({a, "--offset", "0.5", b}), bMoved) << "the offset is b's";
    EXPECT_EQ(picture({a, "--files-from", list}), picture({a, b})) << "b from the list";

    struct Refused {
        QStringList args;
        QString why;
    };
    // Mistakes in the command line itself, hence status 2; the file without a sample period
    // further down is a fault of the input and gives 1.
    for (const Refused& c : std::vector<Refused>{
             {{"-j", "2", a, b}, "--jobs does not apply to --overlay"},
             {{a, b, "--offset", "1"}, "--offset goes before the FILE it moves"},
             {{"--offset", "1", "--offset", "2", a}, "two --offset values for " + a},
         }) {
        const Outcome run = cli(QStringList{"plot", "--overlay"} + c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.why)) << run.err.toStdString();
    }

    // Without a usable period a file cannot be moved by seconds.
    auto timeless = test::owfRecording(100, 100);
    // The file stays readable: it is plotted without complaint at the end of this block, when no
    // offset is asked for.
    timeless.secondsPerSample = 0;
    const QString c = dir.write("c.owf", timeless.bytes());
    QFile::remove(dir.path("a.png"));
    const Outcome run = cli({"plot", "--overlay", a, "--offset", "0.5", c});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, c + ": no usable sample period for --offset\n");
    // The first file is good, yet no picture of it alone may be left behind.
    EXPECT_FALSE(QFile::exists(dir.path("a.png")));
    EXPECT_EQ(cli({"plot", "--overlay", a, c}).exitCode, 0) << "no offset, no error";

    // The picture's name follows --format, as without --overlay.
    QFile::remove(dir.path("a.png"));
    const Outcome svg = cli({"plot", "--overlay", "--format", "svg", a, b});
    EXPECT_EQ(svg.exitCode, 0) << svg.err.toStdString();
    EXPECT_EQ(svg.out, dir.path("a.svg") + "\n");
    EXPECT_TRUE(test::readBytes(dir.path("a.svg")).contains("<svg"));
    EXPECT_FALSE(QFile::exists(dir.path("a.png")));
}

// Tries several spellings of standard output, among them a link made by the script. If one were
// taken for an ordinary file name, the "wrote" line could end up in the PDF.
TEST(CliOutputs, EveryNameOfStandardOutputIsStandardOutputForEveryCommand) {
    // The report too: the PDF alone, no "wrote" line inside it.
    test::Scratch dir;
    dir.write("r.owf", sineRecording(10));
    // Descriptor 3 a copy of standard output is standard output too.
    for (const char* name :
         {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "mine", "/dev/fd/3"}) {
        SCOPED_TRACE(name);
        // The order of the redirections matters: 3>&1 comes after "> out.pdf", so descriptor 3 is
        // a copy of the file and not of the original output.
        const Outcome run = test::shell(
            QString("ln -sf /dev/stdout mine; \"$CLI\" report -o %1 r.owf > out.pdf 3>&1")
                .arg(name),
            dir.path("."));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QByteArray pdf = test::readBytes(dir.path("out.pdf"));
        EXPECT_TRUE(pdf.startsWith("%PDF-"));
        // Together with the check of the start, this shows that nothing was printed before or
        // after the PDF.
        EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF")) << pdf.right(40).toStdString();
        EXPECT_FALSE(QFile::exists(dir.path("r.pdf")));
    }
    const Outcome overlay =
        test::shell("\"$CLI\" plot --overlay -o /proc/self/fd/1 r.owf > o.png", dir.path("."));
    EXPECT_EQ(overlay.exitCode, 0) << overlay.err.toStdString();
    // The first four bytes of the PNG signature; the hex escape ends at the P, which is no hex
    // digit.
    EXPECT_TRUE(test::readBytes(dir.path("o.png")).startsWith("\x89PNG"));
}

// Two inputs whose outputs are one file must not overwrite each other, even when the paths differ
// as text. The first input's output stands and the second is refused.
TEST(CliOutputs, OutputsAreTheSameByTheirFoldersIdentityNotTheirPathText) {
    test::Scratch dir;
    QDir(dir.path(".")).mkdir("d1");
    // d2 is a link to d1, so d1/x.csv and d2/x.csv are one file under two names.
    ASSERT_TRUE(QFile::link(dir.path("d1"), dir.path("d2")));
    auto owf = test::owfRecording(100, 3);
    const QString a = dir.write("d1/x.owf", owf.bytes());
    ASSERT_EQ(cli({"convert", "-o", dir.path("d1/x.wav"), a}).exitCode, 0);
    const QString viaLink = dir.path("d2/x.wav");
    // -f permits replacing an old file, but not one that the same run has just written for another
    // input.
    const Outcome run = cli({"export", "-f", a, viaLink});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, dir.path("d1/x.csv") + "\n");
    EXPECT_EQ(run.err,
              viaLink + ": " + dir.path("d2/x.csv") + " is also the output of " + a + "\n");
    EXPECT_TRUE(test::readBytes(dir.path("d1/x.csv")).startsWith("index,time_s,counts,value_V\n"));

    // An output that is itself a link to another input's output: e/x.csv -> y.csv.
    QDir(dir.path(".")).mkdir("e");
    const QString x = dir.write("e/x.owf", owf.bytes());
    const QString y = dir.write("e/y.owf", test::owfRecording(100, 4).bytes());
    // The target is relative to the folder e and does not exist yet, so the link points at nothing
    // when the run starts.
    ASSERT_TRUE(QFile::link("y.csv", dir.path("e/x.csv")));
    const Outcome linked = cli({"export", "-f", x, y});
    EXPECT_EQ(linked.exitCode, 1);
    EXPECT_EQ(linked.out, dir.path("e/x.csv") + "\n");
    EXPECT_EQ(linked.err, y + ": " + dir.path("e/y.csv") + " is also the output of " + x + "\n");
}

TEST(CliOutputs, ARunWithAFailedFileWritesTheGoodFilesRecordsAndExits1) {
    // measure -f -o and report -f: the old file is replaced by what the good
    // files give, and the exit status says that one failed.
    test::Scratch dir;
    const QString good = dir.write("good.owf", sineRecording(10, "GOOD-1"));
    const QString bad = dir.write("bad.owf", "not a recording");
    const QString table = dir.write("table.csv", "the old table");
    Outcome run = cli({"measure", "--format", "csv", "-f", "-o", table, good, bad});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(bad)) << run.err.toStdString();
    const QStringList rows = QString(test::readBytes(table)).split('\n', Qt::SkipEmptyParts);
    // The header and one row: the bad file adds no row, and the old table is gone.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[1].startsWith(good + ",owf,GOOD-1,"));

    const QString pdf = dir.write("week.pdf", "the old report");
    // The bad file comes first this time, so a failure at the start must not keep the later file
    // out of the report.
    run = cli({"report", "-f", "-o", pdf, bad, good});
    EXPECT_EQ(run.exitCode, 1);
    const QStringList pages = pagesOf(pdf, dir.path("."));
    // A file that fails before the pages are counted gets no page, and the total is 1 of 1. One
    // that fails after the count keeps its page, as the test of the page count below shows.
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains("GOOD-1"));
    EXPECT_TRUE(pages[0].contains("Page 1 of 1"));
}

// The expected bytes come from the export functions called on the same recording within the test;
// the program has to give exactly these, whether it streams an output or holds it whole.
TEST(CliOutputs, ExportsOfAnyLengthAreWrittenAsTheExportMakesThemToAFileOrStandardOutput) {
    // 600000 stereo 24-bit frames: every text and the .npy of both channels
    // are past the few MB held before an output is streamed, the .npy of one
    // channel is not. Each is the export's bytes, to a file and to stdout.
    test::Scratch dir;
    std::vector<std::vector<double>> frames(600000);
    // The first channel spreads over the signed 24-bit range: frame 0 gives -8388608 and frame 1
    // gives 7919 - 8388608 = -8380689. The second repeats from -500 to 499, so mixed-up channels
    // would show.
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = {static_cast<double>(static_cast<int>(i * 7919 % 16777216) - 8388608),
                     static_cast<double>(static_cast<int>(i) % 1000 - 500)};
    const QString wav = dir.write("long.wav", test::wavFile(frames, 24));
    ReadState state;
    QString why;
    auto recording = readWhole(wav, state, why);
    ASSERT_TRUE(recording) << why.toStdString();
    // csvOfChannels is given the index of the last frame, 599999, while npy is given the count,
    // 600000.
    const std::size_t last = frames.size() - 1;
    // A copy, because useChannel changes the recording it is called on and the first channel is
    // still needed below.
    Recording second = *recording;
    ASSERT_TRUE(second.useChannel(2));
    const QByteArray csvAll = exporting::csvOfChannels(*recording, 0, last);
    // JSON for all channels is the two single documents one after the other, in channel order.
    const QByteArray jsonAll = exporting::json(*recording, 1) + exporting::json(second, 2);
    const std::size_t n = frames.size();
    const QByteArray npyAll =
        exporting::npy(*recording, {recording->samples, second.samples}, {0, n, false, true});
    const QByteArray npyTwo = exporting::npy(*recording, {second.samples}, {0, n, false, false});
    struct Case {
        QStringList options;
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {{"--channel", "2"}, exporting::csv(second)},
        {{"--channel", "all"}, csvAll},
        {{"--format", "json"}, exporting::json(*recording)},
        {{"--format", "json", "--channel", "all"}, jsonAll},
        {{"--format", "npy", "--channel", "all"}, npyAll},
        {{"--format", "npy", "--channel", "2"}, npyTwo},
    };
    // These four checks guard the test itself: if the exports became smaller or larger, the cases
    // might no longer lie on both sides of the streaming limit. The .npy of both channels holds
    // twice the values of the one-channel file, which carries it past 4194304 bytes.
    ASSERT_GT(csvAll.size(), 8 << 20);
    ASSERT_GT(exporting::json(*recording).size(), 4 << 20);
    ASSERT_GT(npyAll.size(), 4 << 20);
    ASSERT_LT(npyTwo.size(), 4 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const QString out = dir.path("out");
        // -f is needed because the cases all write to the same file, which exists from the second
        // case on.
        const Outcome run =
            cli(QStringList{"export", "-f", "-o", out} + c.options + QStringList{wav});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, out + "\n");
        // Compared with == inside EXPECT_TRUE, so a failure does not print megabytes of data.
        EXPECT_TRUE(test::readBytes(out) == c.expected);
        const Outcome piped = test::shell("\"$CLI\" export -o - " + c.options.join(' ') + " '" +
                                              wav + "' > stdout.bin",
                                          dir.path("."));
        EXPECT_EQ(piped.exitCode, 0) << piped.err.toStdString();
        EXPECT_TRUE(test::readBytes(dir.path("stdout.bin")) == c.expected);
    }
    // A write that fails on the way is said, with the system's reason.
    const Outcome full = cli({"export", "-o", "/dev/full", "--channel", "all", wav});
    EXPECT_EQ(full.exitCode, 1);
    // /dev/full accepts being opened and fails each write with "no space left", so the error
    // arises while writing.
    EXPECT_EQ(full.err, "/dev/full cannot be written: No space left on device\n");
}

TEST(CliOutputs, AReportsPageCountIsThatOfThePagesDrawn) {
    // once.owf opens for the count, then is gone when its page is drawn: the
    // pages still run 1 to 3 of 3, its own saying why.
    test::Scratch dir;
    dir.write("a.owf", sineRecording(10, "FIRST"));
    dir.write("once.owf", sineRecording(20, "ONCE"));
    dir.write("c.owf", sineRecording(30, "LAST"));
    // LD_PRELOAD splits at spaces: the library is loaded from a name without.
    const QString library = dir.path("libgone.so");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KELVANE_GONE_ON_REOPEN), library));
    // The variables are set for this one command, not for the shell. The ASan option lets a
    // program built with the address sanitizer start although another library is loaded ahead of
    // its runtime. The recordings are named relative to the folder, so the name in KELVANE_GONE is
    // the one on the command line.
    const Outcome run = test::shell("KELVANE_GONE=once.owf LD_PRELOAD=" + library +
                                        " ASAN_OPTIONS=verify_asan_link_order=0 "
                                        "\"$CLI\" report -o r.pdf a.owf once.owf c.owf",
                                    dir.path("."));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "once.owf cannot be opened: No such file or directory\n");
    const QStringList pages = pagesOf("r.pdf", dir.path("."));
    // The total was fixed when the file could still be opened, so its page has to be drawn even
    // without data; leaving it out would give two pages marked "of 3".
    ASSERT_EQ(pages.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pages[i].contains(QString("Page %1 of 3").arg(i + 1))) << i;
    EXPECT_TRUE(pages[1].contains("could not be read")) << pages[1].toStdString();
    EXPECT_TRUE(pages[2].contains("LAST"));
}

TEST(CliProgress, ShowsOnATerminalOnlyAndQuietSilencesIt) {
    test::Scratch dir;
    for (const char* name : {"a.owf", "b.owf", "c.owf"})
        dir.write(name, sineRecording(10));
    // The commands run more than once in the same folder, so those that write files named after
    // their inputs take -f.
    for (const char* command : {"convert -f", "export -f", "plot -f", "measure", "spectrum -f",
                                "report -f -o r.pdf", "catalog --db c.sqlite"}) {
        SCOPED_TRACE(command);
        // Standard output is thrown away, so what reaches the pseudo-terminal comes from standard
        // error, where the progress is written.
        const QString run = QString("\"$CLI\" %1 a.owf b.owf c.owf > /dev/null").arg(command);
        // On a pseudo-terminal: count, rate and time left, cleared at the end.
        const Outcome terminal = test::shell("script -qec '" + run + "' /dev/null", dir.path("."));
        EXPECT_TRUE(terminal.out.contains("3/3 files")) << terminal.out.toStdString();
        EXPECT_TRUE(terminal.out.contains(" files/s  0:00 left"));
        // A carriage return and the code that erases to the end of the line: the progress leaves
        // no text before the next prompt.
        EXPECT_TRUE(terminal.out.endsWith("\r\033[K")) << terminal.out.toStdString();
        const Outcome quiet =
            test::shell("script -qec '" + run + " --quiet' /dev/null", dir.path("."));
        // The run has to be silent as a whole: with --quiet not even the code that clears the line
        // may be sent.
        EXPECT_EQ(quiet.out, "");
        const Outcome piped = test::shell(run + " 2>&1 | cat", dir.path("."));
        EXPECT_EQ(piped.out, "");
    }
}

} // namespace
