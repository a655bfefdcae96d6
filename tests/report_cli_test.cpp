// kelvane-cli report, run as a process and read with the poppler tools.
#include "support/cli_runner.h"
#include "support/fixtures.h"
#include "tools/signal_shapes.h"

#include <QRegularExpression>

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

QString tool(const QString& script, const QString& folder) {
    const Outcome run = test::shell(script, folder);
    EXPECT_EQ(run.exitCode, 0) << script.toStdString() << ": " << run.err.toStdString();
    return run.out;
}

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
    const QString frequency = measured.section("frequency", 1).section('\n', 0, 0).trimmed();
    ASSERT_EQ(frequency, "64.00 Hz");
    EXPECT_TRUE(text.contains(QRegularExpression("Frequency +64.00 Hz"))) << text.toStdString();

    // Every font embedded; no image: the pictures are vector graphics.
    const QStringList fonts =
        tool("pdffonts sine.pdf", dir.path(".")).split('\n', Qt::SkipEmptyParts).mid(2);
    EXPECT_FALSE(fonts.isEmpty());
    for (const QString& font : fonts)
        EXPECT_TRUE(font.contains(QRegularExpression(" yes +(yes|no) +(yes|no) +\\d")))
            << font.toStdString();
    EXPECT_EQ(
        tool("pdfimages -list sine.pdf", dir.path(".")).split('\n', Qt::SkipEmptyParts).size(), 2)
        << "the listing's two heading lines and no image";
}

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
    const QString broken = dir.write("broken.owf", "nothing");
    const QString old = dir.write("broken.pdf", "the old report");
    Outcome run = cli({"report", "-f", broken});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(test::readBytes(old), "the old report");
    const QString sine = dir.write("sine.owf", recordingOf("sine", 64, "S"));
    run = cli({"report", "-o", old, sine});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, old + " exists\n");
    run = cli({"report", "-f", "-o", old, sine});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(test::readBytes(old).startsWith("%PDF-"));
}

} // namespace
