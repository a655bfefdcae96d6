// kelvane-cli report, run as a process and read with the poppler tools.
#include "support/cli_runner.h"
#include "support/fixtures.h"
#include "tools/owf_image.h"
#include "tools/signal_shapes.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace {

using namespace kelvane;
using test::cli;
using test::Outcome;

QByteArray recordingOf(const std::string& kind, double frequency, const std::string& serial) {
    tools::Shape shape;
    shape.kind = kind;
    shape.frequency = frequency;
    return test::signalRecording(shape, serial);
}

// Records a failing script with EXPECT, since ASSERT cannot be used in a function that returns a
// value, and hands back the output anyway, so the caller's own checks still run.
QString tool(const QString& script, const QString& folder) {
    const Outcome run = test::shell(script, folder);
    EXPECT_EQ(run.exitCode, 0) << script.toStdString() << ": " << run.err.toStdString();
    return run.out;
}

// Four files go in and three pages come out: the unreadable one costs exit code 1 and a line on
// stderr, but the PDF is still written, beside the first recording and under its name.
TEST(Report, APageForEachRecordingThatReadsWithRealTextAndVectors) {
    test::Scratch dir;
    const QString sine = dir.write("sine.owf", recordingOf("sine", 64, "UNIT-0042"));
    const QString square = dir.write("square.owf", recordingOf("square", 10, "UNIT-0043"));
    const QString broken = dir.write("broken.owf", "WAVEFORX");
    const QString sweep = dir.write("sweep.owf", recordingOf("sweep", 0, "REF-7"));
    const Outcome run = cli({"report", "-j", "2", sine, square, broken, sweep});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, broken + " is Wrong File Type\n");
    EXPECT_EQ(run.out, dir.path("sine.pdf") + "\n");

    EXPECT_TRUE(
        tool("pdfinfo sine.pdf", dir.path(".")).contains(QRegularExpression("Pages: +3\n")));
    const QString text = tool("pdftotext -layout sine.pdf -", dir.path("."));
    for (const char* expected :
         {"sine.owf", "square.owf", "sweep.owf", "UNIT-0042", "UNIT-0043", "REF-7", "WAVEFORM",
          "0.001000000047", "Page 1 of 3", "Page 3 of 3", "Kelvane 1.0.0"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    // The sine's frequency as the measurements give it.
    const QString measured = cli({"measure", sine}).out;
    // Takes what follows the first "frequency" up to the end of that line. The ASSERT below pins
    // it to 64.00 Hz, so the literal in the page check cannot drift from what measure prints.
    const QString frequency = measured.section("frequency", 1).section('\n', 0, 0).trimmed();
    ASSERT_EQ(frequency, "64.00 Hz");
    EXPECT_TRUE(text.contains(QRegularExpression("Frequency +64.00 Hz"))) << text.toStdString();

    // Every font embedded; no image: the pictures are vector graphics.
    const QStringList fonts =
        tool("pdffonts sine.pdf", dir.path(".")).split('\n', Qt::SkipEmptyParts).mid(2);
    EXPECT_FALSE(fonts.isEmpty());
    // The pattern reads three flag columns followed by the digit of the object number; the first
    // flag, embedding, must be yes, while the other two may be either.
    for (const QString& font : fonts)
        EXPECT_TRUE(font.contains(QRegularExpression(" yes +(yes|no) +(yes|no) +\\d")))
            << font.toStdString();
    EXPECT_EQ(
        tool("pdfimages -list sine.pdf", dir.path(".")).split('\n', Qt::SkipEmptyParts).size(), 2)
        << "the listing's two heading lines and no image";
}

// With every sample at -1 V the mean is -1 V and the peak to peak is 0 V, so of the three rows
// only Mean may carry a minus sign. Multiplying an RMS in counts by the negative scale would give
// -1 V instead of 1 V.
TEST(Report, AConstantUnderAnInvertingScaleHasNoPeaksAndAPositiveRms) {
    // 1000 counts throughout at -1 mV a count: -1 V, whose RMS is 1 V.
    tools::OwfImage image;
    image.secondsPerSample = 1.0f / 4096;
    image.unitsPerCount = -0.001f;
    image.maxData = 4096;
    image.samples.assign(4096, 1000);
    test::Scratch dir;
    const QString constant = dir.write("constant.owf", image.bytes());
    const Outcome run = cli({"report", constant});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString text = tool("pdftotext -layout constant.pdf -", dir.path("."));
    EXPECT_TRUE(text.contains(QString::fromUtf8("no peaks above \u2212200 dBFS")))
        << text.toStdString();
    for (const char* row : {"RMS", "Peak to peak", "Mean"}) {
        // Cuts the text after the row's label, which must open a line, then keeps the rest of that
        // line. The space after the label stops it from matching the start of a longer word.
        const QString line = text.section(QRegularExpression(QStringLiteral("\n *") + row + ' '), 1)
                                 .section('\n', 0, 0)
                                 .left(48); // the table's column, not the pictures beside it
        EXPECT_FALSE(line.isEmpty()) << row;
        const bool negative = std::string(row) == "Mean";
        EXPECT_EQ(line.contains(QChar(0x2212)), negative) << row << ": " << line.toStdString();
    }
}

TEST(Report, WithNoPageNothingIsWrittenAndAnOldReportIsKept) {
    test::Scratch dir;
    // The default output name comes from the recording, so broken.owf would write broken.pdf, the
    // very file that holds the old report.
    const QString broken = dir.write("broken.owf", "nothing");
    const QString old = dir.write("broken.pdf", "the old report");
    Outcome run = cli({"report", "-f", broken});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(test::readBytes(old), "the old report");
    const QString sine = dir.write("sine.owf", recordingOf("sine", 64, "S"));
    // Without -f an existing output is refused even though the recording reads; the same command
    // with -f then replaces it.
    run = cli({"report", "-o", old, sine});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, old + " exists\n");
    run = cli({"report", "-f", "-o", old, sine});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(test::readBytes(old).startsWith("%PDF-"));
}

// A 10 Hz sine of 2000 samples at 1024 a second (1 mV a count), with `glitch`
// counts added to samples 512 to 516.
QByteArray sineWithGlitch(int glitch) {
    tools::OwfImage image;
    image.secondsPerSample = 1.0f / 1024;
    image.maxData = 2000;
    // The sine peaks at 1000 counts, so a glitch of 3000 stays well inside 16 bits. Sample 512
    // lies at 512 / 1024 = 0.5 s, where the sine crosses zero after five whole periods.
    for (int i = 0; i < 2000; ++i)
        image.samples.push_back(
            static_cast<std::int16_t>(std::lround(1000 * std::sin(2 * M_PI * 10 * i / 1024.0)) +
                                      (i >= 512 && i <= 516 ? glitch : 0)));
    return image.bytes();
}

TEST(Report, WithLimitsAndAMaskEachPageHasItsVerdictAndTheSummaryPutsFailuresFirst) {
    test::Scratch dir;
    const QString good = dir.write("good.owf", sineWithGlitch(0));
    const QString bad = dir.write("bad.owf", sineWithGlitch(3000));
    // The bound separates the two recordings: a 1 V sine has an RMS of about 0.707, under 0.715,
    // and five samples lifted by 3 V raise it to about 0.724. Both are above 0.5, so just this
    // limit and the mask can fail.
    const QString limits = dir.write("unit.limits", "# the unit\nrms_value < 0.715\n");
    const QStringList check = {"--limits", limits, "--limit",     "rms_value > 0.5",
                               "--mask",   good,   "--tolerance", "0.05"};
    const Outcome run =
        cli(QStringList{"report", "-o", dir.path("r.pdf")} + check + QStringList{good, bad});
    // A failed check does not alter the exit code: the report was made, so it is 0. Two recordings
    // and the summary give three pages.
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(tool("pdfinfo r.pdf", dir.path(".")).contains(QRegularExpression("Pages: +3\n")));

    // The figures check gives for the same limits and mask.
    const Outcome figures = cli(QStringList{"check", "--format", "csv"} + check + QStringList{bad});
    // Row 0 is the heading, so row 1 is the recording. The count is asserted before the cells are
    // indexed, as an extra or lost comma would shift those after it.
    const QStringList cells = figures.out.split('\n')[1].split(',');
    ASSERT_EQ(cells.size(), 11) << figures.out.toStdString();
    const QString rms = cells[4], worst = cells[9]; // --limit first, then --limits
    EXPECT_EQ(cells[3], "pass");
    EXPECT_EQ(cells[5], "fail");
    EXPECT_EQ(cells[6], "5");   // violations
    EXPECT_EQ(cells[8], "0.5"); // the first, at sample 512
    EXPECT_GT(rms.toDouble(), 0.715);

    // The text as written: the PDF's ligatures taken apart.
    const QString text = tool("pdftotext -layout r.pdf -", dir.path("."))
                             .replace(QChar(0xFB01), QStringLiteral("fi"))
                             .replace(QChar(0xFB00), QStringLiteral("ff"));
    // pdftotext ends each page with a form feed, the last one too, so three pages leave an empty
    // fourth piece; hence at least 3, not exactly 3.
    const QStringList pages = text.split('\f');
    ASSERT_GE(pages.size(), 3);
    // The summary: the failure first, then the pass, each with its page.
    const QString& summary = pages[0];
    EXPECT_TRUE(summary.contains("Check summary")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("2 recordings: 1 fail, 1 pass")) << summary.toStdString();
    // The \S* lets a folder stand before the name, and 3 is the recording's page, since pages keep
    // the command's order while the summary puts the failure first. The value is escaped because
    // its decimal point would otherwise match any character.
    const QRegularExpression failRow(
        "FAIL +\\S*bad\\.owf +3 +rms_value = " + QRegularExpression::escape(rms) +
        ", outside rms_value < 0\\.715");
    const QRegularExpression passRow("PASS +\\S*good\\.owf +2\\s*\\n");
    const auto failAt = failRow.match(summary), passAt = passRow.match(summary);
    ASSERT_TRUE(failAt.hasMatch() && passAt.hasMatch()) << summary.toStdString();
    EXPECT_LT(failAt.capturedStart(), passAt.capturedStart());

    // Each recording's page: its verdict, each failed condition with its value
    // and bounds, the mask's figures.
    EXPECT_TRUE(pages[1].contains("good.owf") && pages[1].contains("Check: PASS"));
    // The good recording is its own mask, so its deviation is zero throughout and no excess can
    // arise.
    EXPECT_TRUE(
        pages[1].contains("mask good.owf: 0 violations, 0 untested, first violation none, worst "
                          "excess 0, shift 0 s"))
        << pages[1].toStdString();
    EXPECT_TRUE(pages[2].contains("bad.owf") && pages[2].contains("Check: FAIL"));
    EXPECT_TRUE(pages[2].contains("rms_value = " + rms + ", outside rms_value < 0.715"));
    EXPECT_FALSE(pages[2].contains("rms_value > 0.5")) << "a condition met is not listed";
    EXPECT_TRUE(
        pages[2].contains("mask good.owf: 5 violations, 0 untested, first violation 0.5 s, worst "
                          "excess " +
                          worst + ", shift 0 s"))
        << pages[2].toStdString();
    EXPECT_TRUE(pages[2].contains("Page 3 of 3"));
}

TEST(Report, ACheckThatCannotBeReadIsAUsageErrorAndWritesNothing) {
    test::Scratch dir;
    const QString sine = dir.write("sine.owf", sineWithGlitch(0));
    const QString broken = dir.write("broken.owf", "WAVEFORX");
    // The sine recording itself reads well, so exit code 2 can come only from the check options.
    const struct {
        const char* name;
        QStringList args;
        QString error;
    } cases[] = {
        {"a limit on no field", {"--limit", "loudness < 1"}, "--limit: loudness: no such field"},
        {"a mask without a tolerance", {"--mask", sine}, "--mask needs --tolerance DY or N%"},
        {"a tolerance without a mask", {"--tolerance", "1"}, "--tolerance goes with --mask"},
        {"a reference that cannot be read",
         {"--mask", broken, "--tolerance", "1"},
         "--mask: " + broken + " is Wrong File Type"},
    };
    // The cases share one folder, so a PDF written by one of them would fail the ones after it as
    // well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = cli(QStringList{"report"} + c.args + QStringList{sine});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.startsWith("kelvane-cli report: " + c.error + "\nUsage: "))
            << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.path("sine.pdf")));
    }
}

} // namespace
