// kelvane-cli, run as a process.
#include "support/cli_runner.h"
#include "support/window_fixture.h"

#include <cstring>

namespace {

using namespace kelvane;
using test::owfRecording;

using test::cli;
using test::Outcome;

// The base fixture supplies the window (form), its readFile and the scratch directory dir, so a
// test can load one file both ways and compare the results.
class CliList : public test::WindowTest {};

// The window's own text is the expected value, so a change to the listing has to reach both
// programs or this fails.
TEST_F(CliList, PrintsWhatTheWindowListsAfterRead) {
    // The first argument is the count the header promises and the second the count really stored,
    // so 50 samples are missing here and the last two lines of the listing must differ.
    auto owf = owfRecording(300, 250);
    owf.serialNumber = "S\xE9rie 7"; // Latin-1 in the file, UTF-8 out
    const QString path = dir.write("trace.owf", owf.bytes());
    readFile(path);
    const Outcome run = cli({"list", path});
    EXPECT_EQ(run.exitCode, 0);
    // toPlainText() has no newline after its last line, while the program ends every line with
    // one.
    EXPECT_EQ(run.out, form.Memo1->toPlainText() + u'\n');
    EXPECT_TRUE(run.out.contains(QStringLiteral("Serial Number: S\u00E9rie 7\n")));
    EXPECT_TRUE(run.out.endsWith("Data points read: 250\nData points expected: 300\n"));
    EXPECT_EQ(run.err, "");
}

TEST(Cli, ListReportsErrorsAsTheWindowDoes) {
    test::Scratch dir;
    const QString missing = dir.path("none.owf");
    EXPECT_EQ(cli({"list", missing}).err, "File: " + missing + " Not Found\n");

    // The file is 60 bytes long, so the tag in its first four bytes is what is wrong with it, not
    // a lack of data.
    const QString wrong = dir.write("bad.wav", QByteArray("RIFX").leftJustified(60, '\0'));
    const Outcome run = cli({"list", wrong});
    EXPECT_EQ(run.exitCode, 1);
    // The tag is listed before it is rejected, so a failed run still leaves this line on standard
    // output.
    EXPECT_EQ(run.out, "RIFX\n");
    EXPECT_EQ(run.err, wrong + " is Wrong File Type\n");
}

TEST(Cli, FollowsTheNumericLocale) {
    test::Scratch dir;
    const QString path = dir.write("t.owf", owfRecording(100, 1).bytes());
    // LC_NUMERIC outranks LANG, so only the number format turns German. The machine needs the
    // de_DE.UTF-8 locale installed, or the decimal comma never appears.
    const Outcome run = cli({"list", path}, {"LC_ALL=", "LANG=C", "LC_NUMERIC=de_DE.UTF-8"});
    EXPECT_TRUE(run.out.contains("Units per count: 0,001000000047\n")) << run.out.toStdString();
}

// Both streams must follow the order of the arguments, with each failure reported in its place and
// the good files around it still converted. One failure is enough to make the exit code 1.
TEST(Cli, ConvertsABatchInOrderAndGoesOnPastAFailure) {
    test::Scratch dir;
    const QString a = dir.write("a.owf", owfRecording(100, 100).bytes());
    const QString b = dir.write("b.OWF", "not a recording");
    // The content is a valid recording, so it is the missing extension that gets this file
    // refused.
    const QString c = dir.write("c", owfRecording(100, 100).bytes());
    const QString d = dir.write("d.owf", owfRecording(100, 100).bytes());
    const QString wav = dir.write("e.wav", QByteArray());
    const Outcome run = cli({"convert", "-m", "64", a, b, c, d, wav});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, dir.path("a.wav") + "\nData points written: 60000\n" + dir.path("d.wav") +
                           "\nData points written: 60000\n");
    EXPECT_EQ(run.err, b + " is Wrong File Type\n" + c + " is Wrong File Type\n" + wav +
                           " is Wrong File Type\n");
    const QByteArray written = test::readBytes(dir.path("a.wav"));
    // A 44-byte header and 60000 samples of two bytes make 120044, although the recording holds
    // only 100 samples.
    EXPECT_EQ(written.size(), 120044);
    // The samples are little-endian 16-bit: 64 is 40 00 and 128 is 80 00. The explicit length 4 is
    // needed because the literal contains zero bytes, and without it the array would end after the
    // first byte.
    EXPECT_EQ(written.mid(44, 4), QByteArray("\x40\x00\x80\x00", 4)) << "1 x 64, 2 x 64";
    EXPECT_FALSE(QFile::exists(dir.path("b.wav")));
}

TEST(Cli, AnOutputRepeatedInABatchIsRefusedForTheLaterInput) {
    // x.owf and x.OWF both make x.csv: the first argument is written, whatever
    // finishes first, and the second is refused before any work.
    test::Scratch dir;
    // The two names differ only in the case of the extension, so the test needs a file system that
    // tells them apart.
    auto first = owfRecording(100, 3);
    auto second = owfRecording(100, 3);
    // Different samples reveal which input was written: the first recording starts with count 1,
    // this one with 7.
    second.samples = {7, 7, 7};
    const QString a = dir.write("x.owf", first.bytes());
    const QString b = dir.write("x.OWF", second.bytes());
    // The second round shows that -f, which allows replacing a file from an earlier run, does not
    // lift the refusal within one batch.
    for (const QStringList& extra : {QStringList{}, QStringList{"-f"}}) {
        SCOPED_TRACE(extra.join(' ').toStdString());
        // Without this the file from the first round could satisfy the content check in the
        // second.
        QFile::remove(dir.path("x.csv"));
        const Outcome run = cli(QStringList{"export", "-j", "2"} + extra + QStringList{a, b});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, dir.path("x.csv") + "\n");
        EXPECT_EQ(run.err, b + ": " + dir.path("x.csv") + " is also the output of " + a + "\n");
        EXPECT_TRUE(test::readBytes(dir.path("x.csv")).contains("\n0,0,1,"));
    }
}

TEST(Cli, NamesOfOpenDescriptorsAreWrittenThroughThemAsOpened) {
    // Standard output by any of its names, another descriptor, a pipe, a
    // process substitution: written in place, appending where the shell opened
    // for appending, never "exists", never replaced by a new file.
    test::Scratch dir;
    dir.write("r.owf", owfRecording(100, 5).bytes());
    // Redirections apply from left to right: "3>&1 > /dev/null" first points descriptor 3 at the
    // pipe and then discards standard output, so piped3 receives only what went through descriptor
    // 3. "set -e" sees just the last command of a pipeline, so a failing program in front of cat
    // is noticed only by the comparisons of the files below.
    const Outcome run = test::shell(R"(set -e
"$CLI" export -o - r.owf > plain
printf 'old\n' > log; "$CLI" export -f -o /dev/stdout r.owf >> log
"$CLI" export -o /dev/stdout r.owf | cat > piped
printf 'old\n' > log3; "$CLI" export -o /dev/fd/3 r.owf 3>> log3 > report3
"$CLI" export -o /proc/self/fd/3 r.owf 3>&1 > /dev/null | cat > piped3
ln -s /dev/stdout mine; "$CLI" export -o mine r.owf > through-link
"$CLI" plot -o - r.owf | cat > image.png
"$CLI" plot --format svg -o /dev/stdout r.owf | cat > image.svg
)",
                                    dir.path("."));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray csv = test::readBytes(dir.path("plain"));
    ASSERT_TRUE(csv.startsWith("index,time_s,counts,value_V\n0,0,1,"));
    // The old line must survive even though -f was given: the shell opened the log for appending,
    // and truncating or replacing it would lose that line.
    EXPECT_EQ(test::readBytes(dir.path("log")), "old\n" + csv);
    EXPECT_EQ(test::readBytes(dir.path("piped")), csv);
    EXPECT_EQ(test::readBytes(dir.path("log3")), "old\n" + csv);
    // Descriptor 3 is not standard output, so the report keeps its usual place and names the
    // output as it was given.
    EXPECT_EQ(test::readBytes(dir.path("report3")), "/dev/fd/3\n");
    EXPECT_EQ(test::readBytes(dir.path("piped3")), csv);
    EXPECT_EQ(test::readBytes(dir.path("through-link")), csv);
    EXPECT_TRUE(test::readBytes(dir.path("image.png")).startsWith("\x89PNG\r\n"));
    EXPECT_TRUE(test::readBytes(dir.path("image.svg")).startsWith("<?xml"));
    // The eleven are r.owf, the link "mine" and the nine files the shell redirected into. A
    // temporary file left behind, or a file named "-", would raise the count.
    EXPECT_EQ(dir.entries().size(), 11) << dir.entries().join(' ').toStdString();

    // A binary picture still never goes to a terminal.
    const Outcome terminal =
        test::shell("script -qec '\"$CLI\" plot -o - r.owf' /dev/null", dir.path("."));
    // script runs the program on a pseudo-terminal and copies what appears there to its own
    // output, so the message is looked for in out rather than err.
    EXPECT_TRUE(terminal.out.contains("not writing binary data to a terminal"));
}

TEST(Cli, APlotThatCannotBeDrawnFailsAndKeepsTheOldImage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
    test::Scratch dir;
    const QString in = dir.write("r.owf", owfRecording(100, 5).bytes());
    // r.png is the default output name for r.owf, and -f permits replacing it. The old bytes
    // therefore survive only if the program does not touch the file before the new image is
    // complete.
    const QString old = dir.write("r.png", "the good image of an earlier run");
    // 16384 x 16384 pixels need 1 GiB: more than the limit lets the process have.
    const Outcome run = test::shell(
        "ulimit -v 700000; exec \"$CLI\" plot -f --size 16384x16384 r.owf", dir.path("."));
    // ulimit -v counts in KiB, so 700000 is about 683 MiB, less than the 1 GiB the pixels take at
    // four bytes each. The exec makes this the exit code of the program itself.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "r.png cannot be written: Cannot allocate memory\n");
    EXPECT_EQ(test::readBytes(old), "the good image of an earlier run");
    // One pixel over the largest accepted side is a usage error with code 2, found without trying
    // to draw, unlike the failed allocation above with code 1.
    EXPECT_EQ(cli({"plot", "--size", "16385x100", in}).exitCode, 2);
#endif
}

TEST(Cli, ReplacesAnExistingOutputOnlyWithForce) {
    test::Scratch dir;
    const QString in = dir.write("r.owf", owfRecording(100, 10).bytes());
    const QString out = dir.write("chosen.wav", "old");
    Outcome run = cli({"convert", "--output", out, in});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, out + " exists\n");
    // The refusal must come before the output is opened for writing, since opening with truncation
    // would already have destroyed the old content.
    EXPECT_EQ(test::readBytes(out), "old");

    run = cli({"convert", "-f", "-o", out, "-m", "1", in});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, out + "\nData points written: 60000\n");
    EXPECT_EQ(test::readBytes(out).size(), 120044);

    // Short options can be bundled: -f takes no value, so the rest is read as -o with its value.
    // The file exists from the run before, so success also proves that the -f was seen.
    run = cli({"convert", "-fo=" + out, in}); // -o=OUT names OUT
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, out + "\nData points written: 60000\n");
    // Replacing leaves neither a backup nor a temporary file, and no r.wav appears under the
    // default name.
    EXPECT_EQ(dir.entries(), (QStringList{"chosen.wav", "r.owf"}));
}

// Exit code 2 is for a command line that cannot be carried out as written, while 1 is for a valid
// one whose work failed.
TEST(Cli, RefusesWrongUsageWithExitCode2) {
    test::Scratch dir;
    const QString in = dir.write("r.owf", owfRecording(100, 10).bytes());
    // The cases are a missing or unknown command, a wrong number of files, an option the command
    // does not take, and values out of range. Most name a readable recording, so only the usage
    // can be at fault. One output for two inputs is refused because both would go to the same
    // file.
    for (const QStringList& args :
         {QStringList{}, QStringList{"dance", in}, QStringList{"list"}, QStringList{"list", in, in},
          QStringList{"list", "-f", in}, QStringList{"convert"},
          QStringList{"convert", "-m", "3", in}, QStringList{"convert", "-m", "x", in},
          QStringList{"convert", "-o", "x.wav", in, in}, QStringList{"convert", "-j", "0", in},
          QStringList{"convert", "--bogus", in}, QStringList{"convert", "-o=", in}}) {
        const Outcome run = cli(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("Usage: kelvane-cli")) << args.join(' ').toStdString();
        EXPECT_EQ(run.out, "");
    }
    // No r.wav has appeared, so the arguments are checked in full before any conversion starts.
    EXPECT_EQ(dir.entries(), QStringList{"r.owf"});
    EXPECT_EQ(cli({"--help"}).exitCode, 0);
    EXPECT_TRUE(cli({"--version"}).out.startsWith("kelvane-cli "));
}

TEST(Cli, OneWorkerAndManyWriteTheSameFiles) {
    // Both directories get the same inputs under the same names, so the outputs can be compared
    // pair by pair.
    test::Scratch one, many;
    QStringList names;
    for (int i = 0; i < 12; ++i) {
        // Lengths run from 100 to 11100 samples and rates from 1000 to 6500 per second. No two
        // inputs are alike, so workers that mixed up their results or shared a buffer would
        // produce a difference.
        auto owf = owfRecording(100 + 1000 * i, 100 + 1000 * i);
        owf.secondsPerSample = 1.0f / static_cast<float>(1000 + 500 * i);
        const QString name = QString("r%1.owf").arg(i);
        one.write(name, owf.bytes());
        many.write(name, owf.bytes());
        names << name;
    }
    auto in = [&names](const test::Scratch& d) {
        QStringList paths;
        for (const QString& n : names)
            paths << d.path(n);
        return paths;
    };
    EXPECT_EQ(cli(QStringList{"convert", "--jobs", "1"} + in(one)).exitCode, 0);
    // Without --jobs the program picks the number of workers itself.
    EXPECT_EQ(cli(QStringList{"convert"} + in(many)).exitCode, 0);
    for (const QString& n : names) {
        const QString wav = QString(n).replace(".owf", ".wav");
        EXPECT_EQ(test::readBytes(one.path(wav)), test::readBytes(many.path(wav)))
            << n.toStdString();
        // The size check keeps two empty results from passing as equal.
        EXPECT_EQ(test::readBytes(one.path(wav)).size(), 120044);
    }
}

// File names are bytes to the system and need not be valid text. The program must open and create
// them byte for byte, yet print them so that the odd byte can be read.
TEST(Cli, ReachesNamesThatAreNotUtf8AndShowsThemReadably) {
    test::Scratch dir;
    dir.write("source.owf", owfRecording(100, 100).bytes());
    // \351 is octal for the byte 0xE9, which is not valid UTF-8 on its own. "test -f" passes only
    // if the output kept that raw byte, and the last list runs only after that. The closing rm
    // sets the exit status of the script, so the test checks the text instead.
    const Outcome run = test::shell(
        R"(n=$(printf 'caf\351'); cp source.owf "$n.owf" && "$CLI" list "$n.owf" | head -n 1 &&
           "$CLI" convert "$n.owf" && test -f "$n.wav" && "$CLI" list "$n.none"
           rm -f "$n.owf" "$n.wav")",
        dir.path("."));
    EXPECT_EQ(run.out, "WAVEFORM\ncaf\\xe9.wav\nData points written: 60000\n");
    EXPECT_EQ(run.err, "File: caf\\xe9.none Not Found\n");
}

TEST(Cli, LostOutputIsAFailure) {
    test::Scratch dir;
    const QString in = dir.write("r.owf", owfRecording(100, 100).bytes());
    // Every write to /dev/full fails with "no space left". convert still writes its WAV file to
    // disk and loses only the report, but that must count as a failure too.
    for (const QString command : {"list", "convert -f", "export -o -"}) {
        const Outcome run = test::shell("\"$CLI\" " + command + " '" + in + "' > /dev/full");
        EXPECT_EQ(run.exitCode, 1) << command.toStdString();
        EXPECT_TRUE(run.err.endsWith("kelvane-cli: write error: No space left on device\n"))
            << run.err.toStdString();
    }
}

TEST(Cli, HeaderBytesReachATerminalOnlyEscaped) {
    test::Scratch dir;
    auto owf = owfRecording(100, 1);
    // ESC ] 0 ; x BEL is the sequence that sets a terminal's window title, and 0x9b is the
    // single-byte form of ESC [.
    owf.serialNumber = "\x1b]0;x\x07\x9b";
    const QString in = dir.write("t.owf", owf.bytes());
    // Not a terminal: the bytes as the window lists them.
    EXPECT_TRUE(
        cli({"list", in}).out.contains(QString::fromUtf8("Serial Number: \x1b]0;x\x07\xc2\x9b\n")));
    // A terminal (script gives the program one): escaped.
    const Outcome run = test::shell("script -qec '\"$CLI\" list " + in + "' /dev/null");
    // The pseudo-terminal turns each newline into a carriage return and a newline, hence the \r\n.
    EXPECT_TRUE(run.out.contains("Serial Number: \\x1b]0;x\\x07\\x9b\r\n"))
        << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(QChar(0x1b)));
}

TEST(Cli, RefusesInputsThatAreNotRegularFilesAtOnce) {
    test::Scratch dir;
    // Opening a FIFO for reading waits until somebody writes to it, and /dev/zero never ends, so
    // the kind of file has to be checked before anything blocks or reads. The semicolon lets
    // convert run after list has failed, and the exit code is that of convert.
    const Outcome run = test::shell(
        R"(mkfifo x.owf && ln -s /dev/zero z.owf && "$CLI" list x.owf; "$CLI" convert x.owf z.owf)",
        dir.path("."));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "x.owf cannot be opened: not a regular file\n"
                       "x.owf cannot be opened: not a regular file\n"
                       "z.owf cannot be opened: not a regular file\n");
}

TEST(Cli, WritesToStandardOutputWithTheReportOnStderr) {
    test::Scratch dir;
    const QString in = dir.write("r.owf", owfRecording(100, 100).bytes());
    const QString file = dir.path("file.wav");
    ASSERT_EQ(cli({"convert", "-o", file, in}).exitCode, 0);
    QProcess process;
    // The process is started directly because the output is binary and has to be compared as raw
    // bytes, while Outcome holds it as text.
    process.start(QStringLiteral(KELVANE_CLI), {"convert", "-o", "-", in});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardOutput(), test::readBytes(file));
    // Standard output carries the samples, so a report there would corrupt the WAV data. No path
    // line is printed, as no file was named.
    EXPECT_EQ(process.readAllStandardError(), "Data points written: 60000\n");

    // Two inputs cannot share one stream, so this is a usage error and not a single byte is
    // written.
    for (const char* command : {"convert", "export"}) {
        const Outcome two = cli({command, "-o", "-", in, in});
        EXPECT_EQ(two.exitCode, 2) << command;
        EXPECT_EQ(two.out, "");
    }
}

TEST(Cli, ExportsWithAPointWhateverTheLocale) {
    test::Scratch dir;
    const QString in = dir.write("r.owf", owfRecording(100, 3).bytes());
    // A decimal comma would split a CSV value into two fields and make the JSON invalid, so the
    // exports ignore the locale that list follows.
    for (const char* format : {"csv", "json"}) {
        const Outcome run =
            cli({"export", "--format", format, in}, {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, dir.path(QString("r.") + format) + "\n");
    }
    EXPECT_TRUE(
        test::readBytes(dir.path("r.csv")).contains("\n2,0.0009765625,3,0.003000000142492354\n"));
    EXPECT_TRUE(
        test::readBytes(dir.path("r.json")).contains("\"Units per count\":0.0010000000474974513"));
    // With no --format the export is CSV, so it meets the r.csv written in the loop above.
    const Outcome again = cli({"export", in});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, dir.path("r.csv") + " exists\n");
}

TEST(Cli, ExportAndConvertTakeASpanOfOwnIndicesAndTimes) {
    test::Scratch dir;
    const QString in = dir.write("r 1.owf", owfRecording(100, 100).bytes()); // a ramp from 1
    // --last is inclusive, so 2 to 4 gives three rows. They keep their index and time from the
    // whole recording instead of starting again at zero.
    const Outcome csv = cli({"export", "--first", "2", "--last", "4", "-o", "-", in});
    EXPECT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    // section() drops the column header. Samples are 1/2048 s apart, so index 2 lies at 2/2048 =
    // 0.0009765625 s and holds count 3.
    EXPECT_EQ(csv.out.section(u'\n', 1), "2,0.0009765625,3,0.003000000142492354\n"
                                         "3,0.00146484375,4,0.004000000189989805\n"
                                         "4,0.001953125,5,0.0050000002374872565\n");
    // Indices 0, 1 and 2 lie at 0, 0.00049 and 0.00098 s, within the limit of 0.001. Index 3 at
    // 0.00146 s is past it, so the span ends at 2.
    const Outcome json = cli({"export", "--format", "json", "--to", "0.001", "-o", "-", in});
    EXPECT_TRUE(json.out.contains("\"span\":{\"first\":0,\"last\":2}")) << json.out.toStdString();
    EXPECT_TRUE(json.out.contains("\"samples\":[1,2,3],")) << json.out.toStdString();

    const Outcome wav =
        cli({"convert", "-m", "2", "--first", "90", "-o", dir.path("tail.wav"), in});
    EXPECT_EQ(wav.exitCode, 0) << wav.err.toStdString();
    // Indices 90 to 99 are 10 samples, and a span is written at its own length, not at the 60000
    // of a whole recording.
    EXPECT_EQ(wav.out, dir.path("tail.wav") + "\nData points written: 10\n");
    const QByteArray written = test::readBytes(dir.path("tail.wav"));
    ASSERT_EQ(written.size(), 44 + 20);
    EXPECT_EQ(static_cast<unsigned char>(written[40]), 20) << "the data chunk holds the span";
    // Index 90 holds count 91, doubled to 182. That fits in the low byte, but a plain char may be
    // signed and would then read as negative, hence the cast.
    EXPECT_EQ(static_cast<unsigned char>(written[44]), 2 * 91);

    // The last index is 99, so 100 is a well-formed number that selects nothing: a failure with
    // code 1, not a usage error.
    const Outcome none = cli({"convert", "--first", "100", "-o", dir.path("none.wav"), in});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, in + ": the span holds no samples\n");
}

TEST(Cli, ListSaysOnStderrWhenItShowsFewerValuesThanTheFileHolds) {
    test::Scratch dir;
    std::vector<std::vector<double>> frames, stereo;
    for (int i = 0; i < 70000; ++i)
        frames.push_back({static_cast<double>(i % 1000)});
    for (int i = 0; i < 40000; ++i)
        stereo.push_back({static_cast<double>(i % 1000), 0});
    // The total counts two-byte values. For the 24-bit stereo file, 30000 frames of two 3-byte
    // samples are 180000 bytes, or 90000 values.
    struct Row {
        QString file;
        std::uint64_t total; // 0: the listing shows every value
    };
    // The listing shows 16-bit values, a stereo file's channels interleaved:
    // 40000 stereo frames are 80000 of them, 30000 24-bit ones 90000 / 2.
    const std::vector<Row> rows = {
        {dir.write("long.owf", owfRecording(100000, 100000).bytes()), 100000},
        {dir.write("long.wav", test::wavFile(frames, 16)), 70000},
        {dir.write("stereo.wav", test::wavFile(stereo, 16)), 80000},
        {dir.write("stereo24.wav",
                   test::wavFile(std::vector(stereo.begin(), stereo.begin() + 30000), 24)),
         90000},
        {dir.write("short.owf", owfRecording(300, 250).bytes()), 0},
        {dir.write("short.wav", test::wavFile({{1}, {2}, {3}}, 16)), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        // Standard output is the window's listing, unchanged.
        const test::Read listing = test::readPath(row.file);
        QString lines;
        QString listed;
        for (const std::string& line : listing.view.lines) {
            lines += QString::fromStdString(line) + '\n';
            // rfind with position 0 only tests whether the line starts with the text, which is 18
            // characters long, so substr(18) leaves the number.
            if (line.rfind("Data points read: ", 0) == 0)
                listed = QString::fromStdString(line.substr(18));
        }
        const Outcome run = cli({"list", row.file});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, lines);
        // A complete listing must leave standard error empty, or scripts would see a notice that
        // says nothing.
        if (row.total == 0) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        // This makes sure the file is really cut short. The notice does not change the exit code,
        // which stays 0.
        EXPECT_LT(listed.toULongLong(), row.total);
        EXPECT_EQ(run.err, "listed " + listed + " of " + QString::number(row.total) +
                               " values; other commands read every sample\n");
    }
}

TEST(Cli, ExportsNpyFilesBesideEachFileOrToOut) {
    test::Scratch dir;
    // Three channels of 24-bit samples, and an OWF file.
    std::vector<std::vector<double>> frames;
    // The first channel starts at the smallest 24-bit value, which shows whether the sign survives
    // the widening to 32 bits.
    for (int i = 0; i < 10; ++i)
        frames.push_back({-8388608.0 + i, 1000.0 * i, -i * 3.0});
    const QString wav = dir.write("three.wav", test::wavFile(frames, 24));
    const QString owf = dir.write("ramp.owf", owfRecording(100, 100).bytes());
    Outcome run = cli({"export", "--format", "npy", wav, owf});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, dir.path("three.npy") + "\n" + dir.path("ramp.npy") + "\n");
    // The header, then the samples in the stored type, little-endian.
    auto header = [](const QByteArray& bytes) {
        // Bytes 8 and 9 hold the length of the header text as a little-endian number, and the text
        // itself starts at byte 10.
        return bytes.mid(10, static_cast<unsigned char>(bytes[8]) |
                                 static_cast<unsigned char>(bytes[9]) << 8);
    };
    auto little = [](const QByteArray& bytes, qsizetype at, int size) {
        std::int64_t value = 0;
        // Bytes are joined from the highest down, and the cast at the end restores the sign: 00 00
        // 80 FF becomes 0xFF800000, which is -8388608 as a 32-bit integer.
        for (int b = size - 1; b >= 0; --b)
            value = value << 8 | static_cast<unsigned char>(bytes[at + b]);
        return size == 2 ? static_cast<std::int16_t>(value) : static_cast<std::int32_t>(value);
    };
    QByteArray bytes = test::readBytes(dir.path("three.npy"));
    EXPECT_TRUE(bytes.startsWith("\x93NUMPY\x01"));
    EXPECT_TRUE(
        header(bytes).startsWith("{'descr': '<i4', 'fortran_order': False, 'shape': (10,), }"));
    // The header is padded so that the data starts at a multiple of 64, and the remainder of the
    // file size is therefore the data alone. Without --channel only one of the three channels is
    // written.
    ASSERT_EQ(bytes.size() % 64, 40 % 64) << "a 64-byte header of 10 samples of 4 bytes";
    EXPECT_EQ(little(bytes, bytes.size() - 40, 4), -8388608);
    bytes = test::readBytes(dir.path("ramp.npy"));
    EXPECT_TRUE(
        header(bytes).startsWith("{'descr': '<i2', 'fortran_order': False, 'shape': (100,), }"));
    EXPECT_EQ(little(bytes, bytes.size() - 2, 2), 100);

    // Every channel as (samples, channels), a span, to OUT; replaced only with -f.
    const QString out = dir.path("all.npy");
    run = cli({"export", "--format", "npy", "--channel", "all", "--first", "1", "--last", "2", "-o",
               out, wav});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    bytes = test::readBytes(out);
    EXPECT_TRUE(
        header(bytes).startsWith("{'descr': '<i4', 'fortran_order': False, 'shape': (2, 3), }"));
    ASSERT_EQ(bytes.size() % 64, 24);
    const qsizetype data = bytes.size() - 24;
    // Each row is one frame with its channels side by side. Frame 1 is -8388608 + 1, 1000 and -3,
    // and frame 2 follows it.
    const std::vector<std::int32_t> expected = {-8388607, 1000, -3, -8388606, 2000, -6};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(little(bytes, data + 4 * static_cast<qsizetype>(i), 4), expected[i]) << i;
    EXPECT_EQ(cli({"export", "--format", "npy", "-o", out, wav}).err, out + " exists\n");

    // --values: doubles, counts x units per count.
    run = cli({"export", "--format", "npy", "--values", "-f", "-o", out, owf});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    bytes = test::readBytes(out);
    EXPECT_TRUE(
        header(bytes).startsWith("{'descr': '<f8', 'fortran_order': False, 'shape': (100,), }"));
    double last = 0;
    // The bytes are copied because their address need not be aligned for a double. The comparison
    // also relies on a little-endian machine, as the file is '<f8'.
    std::memcpy(&last, bytes.constData() + bytes.size() - 8, 8);
    // The float is widened before the multiplication. Using 0.001 as a double, or multiplying as
    // float, would give a slightly different number and fail the exact comparison.
    EXPECT_EQ(last, 100 * static_cast<double>(0.001f));
    // CSV, the default, and JSON both refuse --values, and the message must come first, ahead of
    // any usage text.
    for (const QStringList& args : {QStringList{"export", "--values", owf},
                                    QStringList{"export", "--format", "json", "--values", owf}}) {
        run = cli(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith("kelvane-cli export: --values goes with --format npy\n"));
    }
}

} // namespace
