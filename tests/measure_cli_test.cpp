// kelvane-cli measure, run as a process over small archives of known signals.
#include "support/cli_runner.h"
#include "support/fixtures.h"
#include "tools/signal_shapes.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace kelvane;
using test::cli;
using test::Outcome;

QByteArray owfOf(const std::string& kind, double frequency, double duty = 0.5, double rise = 0,
                 const std::string& serial = "SN-0001") {
    tools::Shape shape;
    shape.kind = kind;
    shape.frequency = frequency;
    shape.duty = duty;
    shape.rise = rise;
    return test::signalRecording(shape, serial);
}

// An archive: a sine, a trapezoid, a WAV file, a file that is not a recording.
struct Archive {
    test::Scratch dir;
    QString sine = dir.write("sine.owf", owfOf("sine", 64));
    QString trapezoid = dir.write("trap,ezoid.owf", owfOf("trapezoid", 16, 0.25, 0.004, "T\"1"));
    QString broken = dir.write("broken.owf", "WAVEFORX and nothing else");
};

TEST(Measure, GivesTheDefinedAnswersInEachFormat) {
    Archive a;
    // CSV: a header, then a row a file in argument order; the failure on stderr only.
    Outcome run = cli({"measure", "--format", "csv", "-j", "2", a.trapezoid, a.broken, a.sine});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, a.broken + " is Wrong File Type\n");
    const QStringList rows = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0],
              "file,format,serial,units,units_per_count,samples,duration_s,min,max,peak_to_peak,"
              "mean,rms,ac_rms,min_value,max_value,peak_to_peak_value,mean_value,rms_value,"
              "ac_rms_value,frequency_hz,period_s,duty_cycle,rise_time_s,fall_time_s");
    EXPECT_TRUE(rows[1].startsWith("\"" + a.trapezoid +
                                   "\",owf,\"T\"\"1\",V,0.0010000000474974513,"
                                   "8192,2,-1000,1000,2000,"))
        << rows[1].toStdString();
    EXPECT_TRUE(rows[1].endsWith(",16,0.0625,0.25,0.004000000000000001,0.004000000000000001") ||
                rows[1].contains(",16,0.0625,0.25,0.00"))
        << rows[1].toStdString();
    EXPECT_TRUE(rows[2].startsWith(a.sine + ",owf,SN-0001,")) << rows[2].toStdString();

    // JSON Lines with the same keys; null where a measurement is not defined.
    run = cli({"measure", "--format", "json", a.sine, a.trapezoid});
    EXPECT_EQ(run.exitCode, 0);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject sine = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_EQ(sine.size(), 24);
    EXPECT_EQ(sine["file"].toString(), a.sine);
    EXPECT_EQ(sine["samples"].toInt(), 8192);
    EXPECT_NEAR(sine["frequency_hz"].toDouble(), 64, 64e-6);
    EXPECT_NEAR(sine["duty_cycle"].toDouble(), 0.5, 1e-3);
    const QJsonObject trapezoid = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    EXPECT_EQ(trapezoid["serial"].toString(), "T\"1");
    EXPECT_NEAR(trapezoid["rise_time_s"].toDouble(), 0.004, 0.004 * 0.01);

    // Text: a readable block with SI prefixes, "—" where undefined.
    run = cli({"measure", "--first", "0", "--last", "1", a.sine});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.startsWith(a.sine + "\n  format         OWF\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("  samples        2\n"));
    EXPECT_TRUE(run.out.contains("  duration       488.3 \u00b5s\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("  frequency      \u2014\n"));
}

TEST(Measure, ANegativeUnitsPerCountGivesPositiveMagnitudesInEveryCommand) {
    // The same samples under an inverting and a plain scale: magnitudes agree,
    // min and max swap and change sign, the mean changes sign.
    tools::Shape shape;
    shape.kind = "sine";
    shape.frequency = 64;
    shape.amplitude = 1000;
    tools::OwfImage image;
    image.secondsPerSample = 1.0f / 4096;
    image.maxData = 4096;
    image.samples = tools::makeSignal(shape, 4096, 4096);
    image.samples[0] = 1500; // a peak above, so that min and max differ in size
    test::Scratch dir;
    const QString plain = dir.write("plain.owf", image.bytes());
    image.unitsPerCount = -0.001f;
    const QString inverted = dir.write("inverted.owf", image.bytes());

    auto measured = [](const QString& file) {
        const Outcome run = cli({"measure", "--format", "json", file});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return QJsonDocument::fromJson(run.out.toUtf8()).object();
    };
    const QJsonObject p = measured(plain), n = measured(inverted);
    EXPECT_EQ(n["min_value"].toDouble(), -p["max_value"].toDouble());
    EXPECT_EQ(n["max_value"].toDouble(), -p["min_value"].toDouble());
    EXPECT_LT(n["min_value"].toDouble(), n["max_value"].toDouble());
    EXPECT_EQ(n["mean_value"].toDouble(), -p["mean_value"].toDouble());
    for (const char* magnitude : {"peak_to_peak_value", "rms_value", "ac_rms_value"}) {
        EXPECT_GT(n[magnitude].toDouble(), 0) << magnitude;
        EXPECT_EQ(n[magnitude].toDouble(), p[magnitude].toDouble()) << magnitude;
    }

    // The spectrum's amplitudes in units: as text, CSV and JSON.
    for (const QStringList& args : {QStringList{"--format", "text"}, QStringList{"-o", "-"},
                                    QStringList{"--format", "json", "-o", "-"}}) {
        const Outcome a = cli(QStringList{"spectrum"} + args + QStringList{plain});
        const Outcome b = cli(QStringList{"spectrum"} + args + QStringList{inverted});
        EXPECT_EQ(b.exitCode, 0) << b.err.toStdString();
        EXPECT_EQ(QString(b.out).replace(inverted, plain), a.out) << args.join(' ').toStdString();
    }
}

TEST(Measure, ChoosesTheSpanByTimeOrIndex) {
    Archive a;
    struct Case {
        QStringList options;
        int exitCode;
        const char* samples; // the samples field, or the error
    };
    for (const Case& c : std::vector<Case>{
             {{"--first", "100", "--last", "199"}, 0, "100"},
             {{"--first", "8000"}, 0, "192"},
             {{"--last", "99999"}, 0, "8192"},
             {{"--from", "0.5", "--to", "1"}, 0, "2049"}, // indices 2048..4096
             {{"--from", "1.99975"}, 0, "1"}, // the last sample's time is 8191 / 4096 = 1.999755...
             {{"--from", "1.9998"}, 1, "the span holds no samples"},
             {{"--first", "9000"}, 1, "the span holds no samples"},
             {{"--from", "1", "--to", "0.5"}, 1, "the span holds no samples"},
         }) {
        const Outcome run = cli(QStringList{"measure", "--format", "csv", "--no-header"} +
                                c.options + QStringList{a.sine});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.options.join(' ').toStdString();
        if (c.exitCode == 0) {
            EXPECT_EQ(run.out.section(',', 5, 5), c.samples) << c.options.join(' ').toStdString();
        } else {
            EXPECT_EQ(run.err, a.sine + ": " + c.samples + "\n");
        }
    }
    EXPECT_EQ(cli({"measure", "--from", "0", "--first", "3", a.sine}).exitCode, 2);
    EXPECT_EQ(cli({"measure", "--from", "soon", a.sine}).exitCode, 2);
    EXPECT_EQ(cli({"measure", "--format", "xml", a.sine}).exitCode, 2);
    EXPECT_EQ(cli({"plot", "--first", "3", a.sine}).exitCode, 2);
}

TEST(Measure, WritesOneWholeFileAndReplacesItOnlyWithForce) {
    Archive a;
    const QString out = a.dir.path("table.csv");
    Outcome run = cli({"measure", "--format", "csv", "-o", out, a.sine, a.trapezoid});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(test::readBytes(out).count('\n'), 3);
    run = cli({"measure", "-o", out, a.sine});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, out + " exists\n");
    run = cli({"measure", "-f", "--format", "json", "-o", out, a.sine});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(test::readBytes(out).startsWith("{\"file\":"));
}

TEST(Measure, TakesNamesFromAListByLinesOrZeroBytes) {
    Archive a;
    const QString lines = a.dir.write("list.txt", (a.sine + "\n\n" + a.trapezoid + "\n").toUtf8());
    const QString zeros =
        a.dir.write("list.bin", (a.trapezoid + QChar(0) + a.sine + QChar(0)).toUtf8());
    Outcome run = cli({"measure", "--format", "csv", "--no-header", "--files-from", lines});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.count('\n'), 2);
    EXPECT_TRUE(run.out.startsWith(a.sine + ","));
    run = cli({"measure", "--format", "csv", "--no-header", "--files-from", zeros, "--null"});
    EXPECT_TRUE(run.out.startsWith("\"" + a.trapezoid + "\","));
    // From standard input, and for the other commands too.
    run = test::shell("printf '%s\\0' sine.owf | \"$CLI\" export --files-from - --null",
                      a.dir.path("."));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "sine.csv\n");
    run = cli({"measure", "--files-from", a.dir.path("missing.txt")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "kelvane-cli: " + a.dir.path("missing.txt") + ": No such file or directory\n");
    EXPECT_EQ(cli({"measure", "--null", a.sine}).exitCode, 2);
}

TEST(Measure, AnyNumberOfWorkersWritesTheSameBytesInTheOrderOfTheFiles) {
    // Workers take files in runs and hand them back together: records and
    // errors still come in the order of the files, byte for byte those of one
    // worker, whatever the workers and formats.
    test::Scratch dir;
    QStringList files;
    for (int i = 0; i < 203; ++i) { // not a multiple of any run length
        if (i % 37 == 5) {
            files << dir.write(QString("bad%1.owf").arg(i), "WAVEFORX");
            continue;
        }
        tools::Shape shape;
        shape.kind = i % 3 ? "sine" : "trapezoid";
        shape.frequency = 5 + i;
        shape.noise = i % 2 ? 3 : 0;
        tools::OwfImage image;
        image.secondsPerSample = 1.0f / 4096;
        image.maxData = 1000 + i;
        image.samples = tools::makeSignal(shape, 1000 + i, 4096);
        files << dir.write(QString("r%1.owf").arg(i, 3, 10, QChar('0')), image.bytes());
    }
    for (const char* format : {"csv", "json", "text"}) {
        SCOPED_TRACE(format);
        const Outcome one = cli(QStringList{"measure", "--format", format, "-j", "1"} + files);
        EXPECT_EQ(one.exitCode, 1);
        EXPECT_EQ(one.err.count('\n'), 6);
        for (const char* jobs : {"2", "5"}) {
            const Outcome many =
                cli(QStringList{"measure", "--format", format, "-j", jobs} + files);
            EXPECT_EQ(many.exitCode, 1);
            EXPECT_EQ(many.out, one.out) << jobs;
            EXPECT_EQ(many.err, one.err) << jobs;
        }
    }
}

TEST(Measure, GnuParallelOverAnArchiveGivesTheRowsOfOneRun) {
    // As the README shows for archives spread over cores and machines (here
    // two jobs on this machine): the rows equal those of a single run.
    test::Scratch dir;
    for (int i = 0; i < 300; ++i) {
        tools::Shape shape;
        shape.kind = i % 2 ? "sine" : "square";
        shape.frequency = 20 + i;
        tools::OwfImage image;
        image.secondsPerSample = 1.0f / 4096;
        image.maxData = 4096;
        image.samples = tools::makeSignal(shape, 4096, 4096);
        dir.write(QString("r%1.owf").arg(i, 3, 10, QChar('0')), image.bytes());
    }
    const Outcome single =
        test::shell("\"$CLI\" measure --format csv --no-header r*.owf | sort", dir.path("."));
    const Outcome spread = test::shell(
        "find . -name '*.owf' -print0 | parallel --will-cite -0 -X -j 2 -q \"$CLI\" measure "
        "--format csv --no-header | sed 's|^\\./||' | sort",
        dir.path("."));
    EXPECT_EQ(single.exitCode, 0);
    EXPECT_EQ(spread.exitCode, 0) << spread.err.toStdString();
    EXPECT_EQ(single.out.count('\n'), 300);
    EXPECT_EQ(spread.out, single.out);
}

} // namespace
