// kelvane-cli find and measure --labels, run as processes over small archives
// of known signals.
#include "support/cli_runner.h"
#include "support/fixtures.h"
#include "tools/signal_shapes.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace kelvane;
using test::cli;
using test::Outcome;

// 2 s at 4096 samples a second, 1000 counts = 1 V.
QByteArray owfOf(const std::string& kind, double frequency) {
    // Rate, length and level stay at the Shape's defaults. The counts expected below rest on them:
    // a 4 Hz sine has 8 cycles in the 2 s, a 2 Hz square 4.
    tools::Shape shape;
    shape.kind = kind;
    shape.frequency = frequency;
    return test::signalRecording(shape);
}

// dir comes first because members are made in the order they are declared, and the three files are
// written through it; it is also the last to be destroyed. Each test builds its own Archive, to
// start from recordings with nothing beside them.
struct Archive {
    test::Scratch dir;
    QString sine = dir.write("a sine.owf", owfOf("sine", 4)); // above 0.5 V 8 times
    QString square = dir.write("square.owf", owfOf("square", 2));
    QString broken = dir.write("broken.owf", "WAVEFORX");
};

TEST(Find, ExitStatusIsGreps) {
    Archive a;
    struct Case {
        const char* what;
        QStringList args;
        int status;
    };
    // Status 0 means events were found, 1 none, and 2 an error, which wins even when another file
    // has events. The sine peaks at 1 V, so a level of 2 finds nothing.
    for (const Case& c : std::vector<Case>{
             {"events found", {"--above", "0.5", a.sine}, 0},
             {"none found", {"--above", "2", a.sine}, 1},
             {"found in one, none in another", {"--above", "0.5", a.square, a.sine}, 0},
             {"an error wins", {"--above", "0.5", a.sine, a.broken}, 2},
             {"no detector", {a.sine}, 2},
             {"flat runs of one sample", {"--flat", "1", a.sine}, 2},
             {"a level that is not a number", {"--above", "high", a.sine}, 2},
             {"negative hysteresis", {"--above", "0", "--hysteresis", "-1", a.sine}, 2},
         }) {
        SCOPED_TRACE(c.what);
        const Outcome run = cli(QStringList{"find"} + c.args);
        EXPECT_EQ(run.exitCode, c.status) << run.err.toStdString();
    }
}

TEST(Find, GivesEachEventInEachFormat) {
    Archive a;
    // The sine is above 0.5 V from 1/12 to 5/12 of each 0.25 s cycle.
    Outcome run = cli({"find", "--above", "0.5", "--format", "csv", a.sine, a.square});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QStringList rows = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 1 + 8 + 4) << run.out.toStdString(); // the square: once a cycle
    EXPECT_EQ(rows[0], "file,kind,start_s,end_s,start_index,end_index,extreme,extreme_value");
    const QStringList first = rows[1].split(',');
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(first[0], a.sine);
    EXPECT_EQ(first[1], "above");
    // The times are crossings worked out between samples: sample 86, the first at or above the
    // level, lies at 0.0210 s, more than 1e-4 from 1/48 = 0.0208 s, so giving the sample's own
    // time would fail.
    EXPECT_NEAR(first[2].toDouble(), 1.0 / 48, 1e-4);
    EXPECT_NEAR(first[3].toDouble(), 5.0 / 48, 1e-4);
    EXPECT_EQ(first[4].toLongLong(), static_cast<long long>(std::ceil(4096.0 / 48)));
    // 4096 x 5 / 48 = 426.7, so the last sample inside is 426; end_index counts that sample in.
    EXPECT_EQ(first[5].toLongLong(), static_cast<long long>(std::floor(4096 * 5.0 / 48)));
    EXPECT_EQ(first[6], "1000");
    EXPECT_NEAR(first[7].toDouble(), 1, 1e-6);
    // Row 0 is the header and rows 1 to 8 the sine's, so row 9 is the square's first. It is above
    // the level from the start, with no crossing before it, and so starts at 0.
    EXPECT_TRUE(rows[9].startsWith(a.square + ",above,0,")) << "a run at the first sample";

    // Counts give the same events; JSON Lines hold the same fields.
    const Outcome counts = cli({"find", "--counts", "--above", "500", "--format", "csv", a.sine});
    // (0.5 V is 499.99997 counts at the header's float units per count.)
    const QStringList countRows = counts.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(countRows.size(), 9);
    for (int i = 1; i < 9; ++i) {
        const QStringList x = countRows[i].split(','), y = rows[i].split(',');
        // Fields 4 onwards are the indices and the extreme, equal to the letter; the times get a
        // tolerance because the two levels differ slightly.
        EXPECT_EQ(x.mid(4), y.mid(4)) << "the same samples";
        EXPECT_NEAR(x[2].toDouble(), y[2].toDouble(), 1e-8);
    }
    run = cli({"find", "--above", "0.5", "--format", "json", a.sine});
    rows = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 8);
    const QJsonObject event = QJsonDocument::fromJson(rows[0].toUtf8()).object();
    EXPECT_EQ(event["kind"].toString(), "above");
    EXPECT_NEAR(event["start_s"].toDouble(), 1.0 / 48, 1e-4);
    EXPECT_EQ(event["extreme"].toInt(), 1000);

    // Text: a line an event; --min-duration drops what is shorter (each lasts 1/12 s).
    run = cli({"find", "--below", "-0.5", a.sine});
    EXPECT_EQ(run.out.count('\n'), 8);
    EXPECT_TRUE(run.out.startsWith(a.sine + ": below ")) << run.out.toStdString();
    // 1/12 s is about 0.083 s, so a minimum of 0.1 drops all eight events, which is status 1, and
    // 0.08 keeps them.
    EXPECT_EQ(cli({"find", "--below", "-0.5", "--min-duration", "0.1", a.sine}).exitCode, 1);
    EXPECT_EQ(cli({"find", "--below", "-0.5", "--min-duration", "0.08", a.sine}).exitCode, 0);
}

TEST(Find, WritesOneWholeFileAndReplacesItOnlyWithForce) {
    Archive a;
    for (const auto& [format, starts] :
         {std::pair{"csv", "file,kind,"}, std::pair{"json", "{\"file\":"},
          std::pair{"labels", ""}}) {
        SCOPED_TRACE(format);
        const QString out = a.dir.path(QStringLiteral("events.%1").arg(format));
        Outcome run = cli({"find", "--above", "0.5", "--format", format, "-o", out, a.sine});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QByteArray written = test::readBytes(out);
        EXPECT_TRUE(written.startsWith(starts));
        // The CSV has a header line over its eight events; JSON Lines and labels have none.
        EXPECT_EQ(written.count('\n'), QByteArray(format) == "csv" ? 9 : 8);
        // The sine also rises above 0.9 V, so status 2 and the unchanged bytes come from the
        // existing file, not from a lack of events.
        run = cli({"find", "--above", "0.9", "--format", format, "-o", out, a.sine});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, out + " exists\n");
        EXPECT_EQ(test::readBytes(out), written);
        // With nothing above 5 V the old events must still go, leaving the CSV header alone or an
        // empty file.
        run = cli({"find", "--above", "5", "--format", format, "-f", "-o", out, a.sine});
        EXPECT_EQ(run.exitCode, 1); // none found: the file says so
        EXPECT_EQ(test::readBytes(out).count('\n'), QByteArray(format) == "csv" ? 1 : 0);
    }
}

TEST(Find, LabelFilesBesideEachFileThenMeasuredSpanBySpan) {
    Archive a;
    const QString labels = a.sine + ".labels.txt";
    Outcome run = cli({"find", "--above", "0.5", "--format", "labels", a.sine, a.square});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, labels + '\n' + a.square + ".labels.txt\n");
    const QByteArray written = test::readBytes(labels);
    EXPECT_EQ(written.count('\n'), 8);
    EXPECT_TRUE(written.contains("\tabove\n"));

    // People's markers are not replaced without -f.
    a.dir.write("a sine.owf.labels.txt", "1\t1\tmine\n");
    run = cli({"find", "--above", "0.5", "--format", "labels", a.sine});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, labels + " exists\n");
    EXPECT_EQ(test::readBytes(labels), "1\t1\tmine\n");
    EXPECT_EQ(cli({"find", "--above", "0.5", "--format", "labels", "-f", a.sine}).exitCode, 0);
    // The forced run gives the first run's bytes again, so nothing of the marker written in
    // between is kept or merged.
    EXPECT_EQ(test::readBytes(labels), written);

    // Each event measured as a record of its own.
    run = cli({"measure", "--labels", "--format", "csv", a.sine});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList rows = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 9);
    EXPECT_TRUE(rows[0].endsWith(",label,start_s,end_s"));
    const QStringList record = rows[1].split(',');
    EXPECT_EQ(record[record.size() - 3], "above");
    EXPECT_NEAR(record[record.size() - 2].toDouble(), 1.0 / 48, 1e-4);
    // The span holds the samples at or above 500 counts: its minimum is there.
    const QStringList header = rows[0].split(',');
    // Over the whole recording the minimum would be near -1000.
    EXPECT_GE(record[header.indexOf("min")].toInt(), 500);

    // An explicit label file for one FILE; its point markers are not spans and
    // are passed over, whether inside the recording or past its end.
    const QString spans =
        a.dir.write("spans.txt",
                    "0.25\t0.25\ta point\n0\t0.5\tfirst half second\n99\t99\tpoint past the end\n");
    run = cli({"measure", "--spans", spans, "--format", "json", a.square});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.count('\n'), 1) << "one record: the span";
    const QJsonObject one = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(one["label"].toString(), "first half second");
    // Both ends count: 0 to 0.5 s at 4096 a second is samples 0 to 2048, 2049 of them.
    EXPECT_EQ(one["samples"].toInt(), 2049);
    EXPECT_EQ(cli({"measure", "--spans", spans, a.square, a.sine}).exitCode, 2) << "one FILE";
}

} // namespace

namespace {

TEST(MarkersCli, PlotSaysWhatItCouldNotReadAndTheReportListsTheMarkers) {
    Archive a;
    a.dir.write("a sine.owf.labels.txt",
                "0.25\t0.25\tfirst peak\n0.5\t1.25\tslow part\nnot a marker\n");
    const QString note = a.sine + ".labels.txt:3: ";
    Outcome run = cli({"plot", a.sine});
    // An unreadable marker line is told on standard error but does not fail the command; the
    // report below still lists the other two.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.startsWith(note)) << run.err.toStdString();

    run = cli({"report", "-o", a.dir.path("r.pdf"), a.sine});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.startsWith(note)) << run.err.toStdString();
    // r.pdf is named without a folder, so the command has to run in the scratch one. Times below a
    // second are expected in ms, 0.25 as 250.0 ms, and longer ones in s, 1.25 as 1.250 s.
    const Outcome text = test::shell("pdftotext -layout r.pdf -", a.dir.path("."));
    // (pdftotext gives "fi" as one ligature: "first" is not looked for.)
    for (const char* expected : {"Markers", "250.0 ms", "peak", "500.0 ms", "1.250 s", "slow part"})
        EXPECT_TRUE(text.out.contains(expected)) << expected << '\n' << text.out.toStdString();
}

} // namespace
