// kelvane-cli measure, run as a process over small archives of known signals.
#include "support/cli_runner.h"
#include "support/fixtures.h"
#include "tools/signal_shapes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

using namespace kelvane;
using test::cli;
using test::Outcome;

// Only kind, frequency, duty, rise and the serial number are chosen here. The amplitude, the
// sample count and the units come from Shape's defaults and signalRecording, so expected figures
// such as 8192 samples, 2 s and ±1000 counts depend on both.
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
    // Must stay the first member: members are initialised in declaration order, and the three file
    // names below are made by calling dir.write.
    test::Scratch dir;
    QString sine = dir.write("sine.owf", owfOf("sine", 64));
    // The comma in the name and the quote in the serial force quoting in CSV and escaping in JSON.
    // At 16 Hz a period is 0.0625 s, a quarter of it high, with edges of 0.004 s.
    QString trapezoid = dir.write("trap,ezoid.owf", owfOf("trapezoid", 16, 0.25, 0.004, "T\"1"));
    QString broken = dir.write("broken.owf", "WAVEFORX and nothing else");
};

TEST(Measure, GivesTheDefinedAnswersInEachFormat) {
    Archive a;
    // CSV: a header, then a row a file in argument order; the failure on stderr only.
    Outcome run = cli({"measure", "--format", "csv", "-j", "2", a.trapezoid, a.broken, a.sine});
    // One unreadable file turns the exit code to 1 but does not stop the run: the files before and
    // after it still get their rows.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, a.broken + " is Wrong File Type\n");
    const QStringList rows = run.out.split('\n', Qt::SkipEmptyParts);
    // The header and two rows. The broken file leaves neither a row nor a blank one, since its
    // message went to stderr.
    ASSERT_EQ(rows.size(), 3);
    // There are 24 columns, the same number as the keys of a JSON record. Counted from 0, samples
    // is field 5, which the span test relies on when it cuts that field out of a row.
    EXPECT_EQ(rows[0],
              "file,format,serial,units,units_per_count,samples,duration_s,min,max,peak_to_peak,"
              "mean,rms,ac_rms,min_value,max_value,peak_to_peak_value,mean_value,rms_value,"
              "ac_rms_value,frequency_hz,period_s,duty_cycle,rise_time_s,fall_time_s");
    // The name is quoted for its comma and the serial for its quote, which is doubled. The scale
    // is the float 0.001 widened to double, hence its long tail of digits; 8192 samples over 2 s
    // give 4096 samples a second.
    EXPECT_TRUE(rows[1].startsWith("\"" + a.trapezoid +
                                   "\",owf,\"T\"\"1\",V,0.0010000000474974513,"
                                   "8192,2,-1000,1000,2000,"))
        << rows[1].toStdString();
    // Frequency, period and duty cycle are held to their exact text, while the rise time need only
    // begin with 0.00, so its last digits may vary with the arithmetic. The JSON part below holds
    // the rise time to one percent.
    EXPECT_TRUE(rows[1].endsWith(",16,0.0625,0.25,0.004000000000000001,0.004000000000000001") ||
                rows[1].contains(",16,0.0625,0.25,0.00"))
        << rows[1].toStdString();
    // The sine was the last argument and comes last, although two workers shared the files and the
    // one between failed.
    EXPECT_TRUE(rows[2].startsWith(a.sine + ",owf,SN-0001,")) << rows[2].toStdString();

    // JSON Lines with the same keys; null where a measurement is not defined.
    run = cli({"measure", "--format", "json", a.sine, a.trapezoid});
    // The broken file is left out of this run, so nothing fails and the exit code is 0.
    EXPECT_EQ(run.exitCode, 0);
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject sine = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    // QJsonObject counts a member whose value is null, so an undefined measurement still has to
    // appear under its key for the total to be 24.
    EXPECT_EQ(sine.size(), 24);
    EXPECT_EQ(sine["file"].toString(), a.sine);
    EXPECT_EQ(sine["samples"].toInt(), 8192);
    // A relative tolerance of one part in a million: 64 Hz may be off by 0.000064.
    EXPECT_NEAR(sine["frequency_hz"].toDouble(), 64, 64e-6);
    EXPECT_NEAR(sine["duty_cycle"].toDouble(), 0.5, 1e-3);
    const QJsonObject trapezoid = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    // Parsing has undone the JSON escape, so the serial must come back with its bare quote.
    EXPECT_EQ(trapezoid["serial"].toString(), "T\"1");
    EXPECT_NEAR(trapezoid["rise_time_s"].toDouble(), 0.004, 0.004 * 0.01);

    // Text: a readable block with SI prefixes, "—" where undefined.
    run = cli({"measure", "--first", "0", "--last", "1", a.sine});
    // Both ends of an index span are included, so 0 to 1 is two samples. At 4096 samples a second
    // they last 2 / 4096 s = 488.28 µs, printed as 488.3.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.startsWith(a.sine + "\n  format         OWF\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("  samples        2\n"));
    EXPECT_TRUE(run.out.contains("  duration       488.3 \u00b5s\n")) << run.out.toStdString();
    // One cycle of the 64 Hz sine takes 64 samples, so two samples cannot show a period and the
    // frequency is undefined.
    EXPECT_TRUE(run.out.contains("  frequency      \u2014\n"));
}

// Writes one set of samples twice, changing nothing but the sign of the scale, and compares the
// two files' figures and spectra with each other instead of with fixed numbers.
TEST(Measure, ANegativeUnitsPerCountGivesPositiveMagnitudesInEveryCommand) {
    // The same samples under an inverting and a plain scale: magnitudes agree,
    // min and max swap and change sign, the mean changes sign.
    tools::Shape shape;
    shape.kind = "sine";
    shape.frequency = 64;
    shape.amplitude = 1000;
    tools::OwfImage image;
    // 1 / 4096 is a power of two, so the float holds it exactly and the sample rate brings no
    // rounding of its own into the figures.
    image.secondsPerSample = 1.0f / 4096;
    image.maxData = 4096;
    image.samples = tools::makeSignal(shape, 4096, 4096);
    // With a symmetric ±1000 wave, swapping and negating would give back -1 and 1, just as
    // dropping the scale's sign would. With the 1500 the plain file runs from about -1 to 1.5 and
    // the inverted one from -1.5 to 1. The sample also lifts the mean, so that its sign can be
    // compared.
    image.samples[0] = 1500; // a peak above, so that min and max differ in size
    test::Scratch dir;
    const QString plain = dir.write("plain.owf", image.bytes());
    // The image is reused after plain.owf has been written, so the second file differs from the
    // first in this field alone.
    image.unitsPerCount = -0.001f;
    const QString inverted = dir.write("inverted.owf", image.bytes());

    // The lambda returns a value, so it can use EXPECT but not ASSERT, which returns void. After a
    // failed run it may give an empty object, whose fields all read as 0; the checks for order and
    // for values above 0 below catch that.
    auto measured = [](const QString& file) {
        const Outcome run = cli({"measure", "--format", "json", file});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return QJsonDocument::fromJson(run.out.toUtf8()).object();
    };
    const QJsonObject p = measured(plain), n = measured(inverted);
    // Exact equality is right here: changing the sign of a float or double loses no bits, so both
    // files go through the same roundings.
    EXPECT_EQ(n["min_value"].toDouble(), -p["max_value"].toDouble());
    EXPECT_EQ(n["max_value"].toDouble(), -p["min_value"].toDouble());
    // Negating without swapping would leave the minimum above the maximum; this fails in that
    // case.
    EXPECT_LT(n["min_value"].toDouble(), n["max_value"].toDouble());
    EXPECT_EQ(n["mean_value"].toDouble(), -p["mean_value"].toDouble());
    for (const char* magnitude : {"peak_to_peak_value", "rms_value", "ac_rms_value"}) {
        // A missing key reads as 0, and two zeros would pass the equality below, so the figure
        // must first be above zero.
        EXPECT_GT(n[magnitude].toDouble(), 0) << magnitude;
        EXPECT_EQ(n[magnitude].toDouble(), p[magnitude].toDouble()) << magnitude;
    }

    // The spectrum's amplitudes in units: as text, CSV and JSON.
    for (const QStringList& args : {QStringList{"--format", "text"}, QStringList{"-o", "-"},
                                    QStringList{"--format", "json", "-o", "-"}}) {
        const Outcome a = cli(QStringList{"spectrum"} + args + QStringList{plain});
        const Outcome b = cli(QStringList{"spectrum"} + args + QStringList{inverted});
        EXPECT_EQ(b.exitCode, 0) << b.err.toStdString();
        // The outputs name their files, so the inverted file's name is replaced before the whole
        // texts are compared. The copy is needed because replace changes the string in place and b
        // is const.
        EXPECT_EQ(QString(b.out).replace(inverted, plain), a.out) << args.join(' ').toStdString();
    }
}

TEST(Measure, AFloatRecordingsFiguresAreItsValuesNotCounts) {
    // The same wave stored as 16-bit integers (counts) and as floats (the
    // file's own values): only the integers' figures are called counts, in
    // measure's text, spectrum's peaks and find's extremes.
    test::Scratch dir;
    std::vector<std::vector<double>> counts, floats;
    // 64 cycles in 4096 samples make 64 samples a cycle, so i = 16 falls on a crest, where v is 1.
    // The integer file therefore reaches 1000 and the float file 0.25, the two extremes looked for
    // below. Each inner vector is one frame of one channel.
    for (int i = 0; i < 4096; ++i) {
        const double v = std::sin(2 * M_PI * 64 * i / 4096.0);
        counts.push_back({std::round(v * 1000)});
        floats.push_back({v / 4});
    }
    const QString pcm = dir.write("pcm.wav", test::wavFile(counts, 16, false, 4096));
    const QString f32 = dir.write("f32.wav", test::wavFile(floats, 32, true, 4096));
    const Outcome a = cli({"measure", pcm});
    const Outcome b = cli({"measure", f32});
    ASSERT_EQ(b.exitCode, 0) << b.err.toStdString();
    // The pattern allows any number of padding spaces, so a change of column width does not break
    // it.
    EXPECT_TRUE(a.out.contains(QRegularExpression("\n  max +1000 counts\n")))
        << a.out.toStdString();
    // The line must end directly after 0.25, so no unit of any kind may follow the value.
    EXPECT_TRUE(b.out.contains(QRegularExpression("\n  max +0\\.25\n"))) << b.out.toStdString();
    EXPECT_FALSE(b.out.contains("counts")) << b.out.toStdString();
    const Outcome sa = cli({"spectrum", "--format", "text", pcm});
    const Outcome sb = cli({"spectrum", "--format", "text", f32});
    EXPECT_TRUE(sa.out.contains(" counts  ")) << sa.out.toStdString();
    EXPECT_FALSE(sb.out.contains("counts")) << sb.out.toStdString();
    // The thresholds are given in each file's own terms and lie just below its crest: 900 under
    // 1000 counts, 0.2 under 0.25.
    const Outcome fa = cli({"find", "--above", "900", pcm});
    const Outcome fb = cli({"find", "--above", "0.2", f32});
    EXPECT_TRUE(fa.out.contains(", extreme 1000 counts\n")) << fa.out.toStdString();
    ASSERT_TRUE(fb.out.contains(", extreme 0.25\n")) << fb.out.toStdString();
    EXPECT_FALSE(fb.out.contains("counts")) << fb.out.toStdString();
}

// Runs measure over a table of spans of the sine, which has 8192 samples at 4096 a second, and
// reads back how many samples were taken. Contradictory or malformed options are checked after the
// table.
TEST(Measure, ChoosesTheSpanByTimeOrIndex) {
    Archive a;
    struct Case {
        QStringList options;
        int exitCode;
        const char* samples; // the samples field, or the error
    };
    // Ends are inclusive: 100 to 199 is 100 samples, and 8000 to the last index, 8191, is 192. An
    // end past the file is cut back to it. A start time moves up to the next sample: 1.99975 ×
    // 4096 = 8190.98 gives index 8191, while 1.9998 × 4096 = 8191.18 lies past the last one. A
    // start past the end or a reversed span is empty and fails the file.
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
        // Without the header the output begins with the data row, so field 5 of the whole text is
        // the sample count. This works on the sine because its file name has no comma; the
        // trapezoid's would shift the fields.
        const Outcome run = cli(QStringList{"measure", "--format", "csv", "--no-header"} +
                                c.options + QStringList{a.sine});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.options.join(' ').toStdString();
        if (c.exitCode == 0) {
            EXPECT_EQ(run.out.section(',', 5, 5), c.samples) << c.options.join(' ').toStdString();
        } else {
            EXPECT_EQ(run.err, a.sine + ": " + c.samples + "\n");
        }
    }
    // A span is given by time or by index, not both. Exit code 2 stands for a command line that
    // cannot be carried out, as opposed to 1 for a file that failed, and plot refuses an index
    // span in the same way.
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
    // With -o the table goes to the file and stdout stays empty.
    EXPECT_EQ(run.out, "");
    // Three line ends: one header for the whole table and a row for each of the two files.
    EXPECT_EQ(test::readBytes(out).count('\n'), 3);
    // The file from the run before is still there, so this run must refuse with exit code 1 and
    // name the output, not the input.
    run = cli({"measure", "-o", out, a.sine});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, out + " exists\n");
    run = cli({"measure", "-f", "--format", "json", "-o", out, a.sine});
    EXPECT_EQ(run.exitCode, 0);
    // The old content was CSV, so a file that begins with a JSON record shows that it was replaced
    // and not added to.
    EXPECT_TRUE(test::readBytes(out).startsWith("{\"file\":"));
}

TEST(Measure, TakesNamesFromAListByLinesOrZeroBytes) {
    Archive a;
    // The empty line between the names must be passed over and not taken as a file name, or the
    // run below would fail or give a third row.
    const QString lines = a.dir.write("list.txt", (a.sine + "\n\n" + a.trapezoid + "\n").toUtf8());
    // The order is the reverse of the list above, so the first row shows that the names are taken
    // in the order of the list. A QString carries its length, so the zero characters survive
    // toUtf8 as zero bytes.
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
    // The shell runs in the archive's folder, so the bare name sine.owf resolves there, and export
    // prints the name of the file it wrote in the same relative form.
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "sine.csv\n");
    // A list that cannot be opened ends the run with exit code 1, and the message begins with the
    // program's name because no recording is involved.
    run = cli({"measure", "--files-from", a.dir.path("missing.txt")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "kelvane-cli: " + a.dir.path("missing.txt") + ": No such file or directory\n");
    // --null says how a list is split, so without --files-from it is a usage error.
    EXPECT_EQ(cli({"measure", "--null", a.sine}).exitCode, 2);
}

TEST(Measure, AnyNumberOfWorkersWritesTheSameBytesInTheOrderOfTheFiles) {
    // Workers take files in runs and hand them back together: records and
    // errors still come in the order of the files, byte for byte those of one
    // worker, whatever the workers and formats.
    test::Scratch dir;
    QStringList files;
    for (int i = 0; i < 203; ++i) { // not a multiple of any run length
        // Takes in i = 5, 42, 79, 116, 153 and 190: the six bad files whose error lines are
        // counted below. They are spread out so that failures fall among the work of different
        // workers.
        if (i % 37 == 5) {
            files << dir.write(QString("bad%1.owf").arg(i), "WAVEFORX");
            continue;
        }
        // Kind, frequency, noise and length change with i, so the records differ from file to file
        // and two that changed places would show up in the comparison.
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
        // The run with one worker is the reference; its exit code and number of error lines are
        // checked first, so that the runs compared with it are known to have met all six failures.
        const Outcome one = cli(QStringList{"measure", "--format", format, "-j", "1"} + files);
        EXPECT_EQ(one.exitCode, 1);
        EXPECT_EQ(one.err.count('\n'), 6);
        for (const char* jobs : {"2", "5"}) {
            const Outcome many =
                cli(QStringList{"measure", "--format", format, "-j", jobs} + files);
            EXPECT_EQ(many.exitCode, 1);
            // stdout and stderr are compared separately, each as a whole, so a record out of order
            // on either fails. How the two streams interleave is not checked.
            EXPECT_EQ(many.out, one.out) << jobs;
            EXPECT_EQ(many.err, one.err) << jobs;
        }
    }
}

TEST(Measure, GnuParallelOverAnArchiveGivesTheRowsOfOneRun) {
    // As the README shows for archives spread over cores and machines (here
    // two jobs on this machine): the rows equal those of a single run.
    test::Scratch dir;
    // The frequency rises with i and the names are padded to three digits, so each of the 300
    // files has a row of its own.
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
    // find ends names with zero bytes, and parallel's -0 reads them so. -X puts many names on one
    // command line, and -q keeps the shell from splitting the arguments again. sed removes the ./
    // that find puts before names, and sort is needed because neither find's order nor the order
    // in which the jobs finish is fixed. --no-header keeps a header from appearing once per job.
    const Outcome spread = test::shell(
        "find . -name '*.owf' -print0 | parallel --will-cite -0 -X -j 2 -q \"$CLI\" measure "
        "--format csv --no-header | sed 's|^\\./||' | sort",
        dir.path("."));
    EXPECT_EQ(single.exitCode, 0);
    EXPECT_EQ(spread.exitCode, 0) << spread.err.toStdString();
    // Without this count two empty outputs would compare equal.
    EXPECT_EQ(single.out.count('\n'), 300);
    EXPECT_EQ(spread.out, single.out);
}

// A 16-bit WAV file of three channels, each a signal of its own (a constant,
// two tones), and each channel alone in a mono file of the same name in a
// folder of its own: a command given --channel K over the first must give what
// it gives over the K-th mono file.
struct ThreeChannels {
    // Half a second at 8000 frames a second. It holds 125 whole cycles of the 250 Hz tone and 500
    // of the 1000 Hz one, with 32 and 8 samples a cycle.
    static constexpr int FRAMES = 4000;
    // Three folders are needed because the mono files share one name and would overwrite each
    // other in a single folder.
    test::Scratch dir, alone[3];
    QString file, mono[3];
    ThreeChannels() {
        std::vector<std::vector<double>> frames(FRAMES), single[3];
        for (int i = 0; i < FRAMES; ++i) {
            const double t = i / 8000.0;
            // The three channels differ in level, size and frequency, so reading the wrong one
            // changes the figures. All of them rise above 50, the threshold used with find below,
            // and they stay within 16 bits: the third runs from -5200 to 4800.
            frames[static_cast<std::size_t>(i)] = {
                100, std::round(3000 * std::sin(2 * M_PI * 250 * t)),
                std::round(-200 + 5000 * std::sin(2 * M_PI * 1000 * t))};
            for (std::size_t c = 0; c < 3; ++c)
                single[c].push_back({frames[static_cast<std::size_t>(i)][c]});
        }
        file = dir.write("three.wav", test::wavFile(frames, 16));
        for (std::size_t c = 0; c < 3; ++c)
            mono[c] = alone[c].write("three.wav", test::wavFile(single[c], 16));
    }
};

// What a command printed, the file's own name made one. Of a JSON export, its
// samples (its header is the file's); of a PDF report, its measurement lines'
// first values (its header table is the file's).
QString printed(const QStringList& args, const QString& file, const QString& pdf, int& status) {
    // args must begin with the command's name, which is looked at further down. The exit code goes
    // back through status, so that the caller can check it with its own message.
    const Outcome run = cli(args + QStringList{file});
    status = run.exitCode;
    if (!pdf.isEmpty()) {
        QString values;
        // Multiline mode lets ^ match at the start of every line, which also keeps RMS from
        // matching inside an AC RMS line. The pattern is static so that it is compiled once for
        // all calls.
        static const QRegularExpression measured(
            "^(Samples|Min|Max|Peak to peak|Mean|RMS|AC RMS|Frequency|Period) +(\\S+)",
            QRegularExpression::MultilineOption);
        // The PDF is read right after the run that wrote it, because the caller uses one path for
        // every report. If no line matches, the result is empty, which the caller's check of the
        // length catches.
        for (auto it = measured.globalMatch(test::pdfText(pdf)); it.hasNext();) {
            const auto match = it.next();
            values += match.captured(1) + ' ' + match.captured(2) + '\n';
        }
        return values;
    }
    // Taking stderr in as well makes an unexpected message part of the comparison.
    QString text = run.out + run.err;
    if (args.contains("json") && args.first() == "export")
        return text.section("\"samples\":", 1).section(']', 0, 0);
    return text.replace(file, "FILE");
}

TEST(Channels, EachCommandReadsTheChannelAskedFor) {
    ThreeChannels t;
    test::Scratch out;
    const QString pdf = out.path("r.pdf");
    // The report needs -f because the same PDF is written again for each channel and each mono
    // file.
    const std::vector<QStringList> commands = {
        {"measure"},
        {"measure", "--format", "csv"},
        {"find", "--above", "50", "--counts", "--format", "csv"},
        {"find", "--above", "50", "--counts"},
        {"export", "-o", "-"},
        {"export", "--format", "json", "-o", "-"},
        {"spectrum", "--format", "text", "--peaks", "2"},
        {"plot", "--format", "svg", "-o", "-"},
        {"report", "-f", "-o", pdf},
    };
    for (const QStringList& command : commands) {
        const bool report = command.first() == "report";
        QStringList seen;
        for (int k = 1; k <= 3; ++k) {
            int status = -1, monoStatus = -1;
            // The three-channel file is read with --channel and the mono file without it, so the
            // mono result does not depend on the option being tested.
            const QString chosen = printed(command + QStringList{"--channel", QString::number(k)},
                                           t.file, report ? pdf : QString(), status);
            const QString alone =
                printed(command, t.mono[k - 1], report ? pdf : QString(), monoStatus);
            const std::string what = (command.join(' ') + " --channel %1").arg(k).toStdString();
            EXPECT_EQ(status, 0) << what;
            EXPECT_EQ(monoStatus, 0) << what;
            EXPECT_EQ(chosen, alone) << what;
            // Two empty results would be equal, so there must also be something to compare.
            EXPECT_GT(chosen.size(), 20) << what;
            seen << chosen;
        }
        // Without --channel: the first.
        int status = -1;
        // The run without the option must match channel 1 as already seen, and the two checks
        // after it make sure that the channels' outputs differ at all.
        EXPECT_EQ(printed(command, t.file, report ? pdf : QString(), status), seen[0])
            << command.join(' ').toStdString();
        EXPECT_NE(seen[0], seen[1]) << command.join(' ').toStdString();
        EXPECT_NE(seen[1], seen[2]) << command.join(' ').toStdString();
    }

    // diff compares the same channel of both files.
    std::vector<std::vector<double>> frames(ThreeChannels::FRAMES, {100, 0, 0});
    const QString other = t.dir.write("other.wav", test::wavFile(frames, 16));
    // The other file holds 100 in its first channel and zeros in the rest. With no channel given
    // diff finds the first channels equal and exits with 0, although channels 2 and 3 differ.
    EXPECT_EQ(cli({"diff", t.file, other}).exitCode, 0);
    EXPECT_EQ(cli({"diff", "--channel", "3", t.file, t.file}).exitCode, 0);
    const Outcome diff = cli({"diff", "--format", "csv", "--channel", "2", t.file, other});
    EXPECT_EQ(diff.exitCode, 1);
    // Channel 2 is compared with zeros, so the difference is the tone itself: 3000 at its first
    // crest, sample 8, a quarter of the 32-sample cycle. The RMS is close to 3000 / √2 = 2121.32,
    // and a little lower because the samples are rounded to whole counts.
    EXPECT_TRUE(diff.out.endsWith("\n4000,true,3000,,8,,2121.2332203225556,,,counts,false\n"))
        << diff.out.toStdString();
}

// The records of --channel all: one a channel, each the record of that channel
// alone with its number after the file's name.
TEST(Channels, AllGivesARecordAChannelWithItsColumn) {
    ThreeChannels t;
    auto lines = [](const QString& text) { return text.split('\n', Qt::SkipEmptyParts); };
    // CSV: the channel's column after file; each row that of the channel alone.
    for (const QStringList& command :
         {QStringList{"measure", "--format", "csv"},
          QStringList{"find", "--above", "50", "--counts", "--format", "csv"}}) {
        const Outcome all = cli(command + QStringList{"--channel", "all", t.file});
        EXPECT_EQ(all.exitCode, 0) << all.err.toStdString();
        // The expected table is put together from three runs of one channel each, so the test asks
        // for consistency with those and not for fixed figures.
        QStringList expected;
        for (int k = 1; k <= 3; ++k) {
            const QStringList rows =
                lines(cli(command + QStringList{"--channel", QString::number(k), t.file}).out);
            ASSERT_FALSE(rows.isEmpty());
            // The header is taken from the first run alone, since the combined table must have
            // just one; the loop below therefore starts at row 1.
            if (k == 1)
                expected << QString(rows[0]).replace("file,", "file,channel,");
            for (qsizetype r = 1; r < rows.size(); ++r)
                expected << QString(rows[r]).replace(t.file + ",",
                                                     t.file + "," + QString::number(k) + ",");
        }
        // The header and at least one row from each channel, so that the comparison is not made on
        // next to nothing.
        EXPECT_GT(expected.size(), 3);
        EXPECT_EQ(lines(all.out), expected) << command.join(' ').toStdString();
    }
    // JSON: "channel" after "file", the rest as the channel's alone.
    for (const QStringList& command :
         {QStringList{"measure", "--format", "json"},
          QStringList{"find", "--above", "50", "--counts", "--format", "json"}}) {
        const Outcome all = cli(command + QStringList{"--channel", "all", t.file});
        QStringList expected;
        for (int k = 1; k <= 3; ++k)
            for (const QString& line :
                 lines(cli(command + QStringList{"--channel", QString::number(k), t.file}).out))
                expected << QString(line).replace("\"file\":\"" + t.file + "\",",
                                                  "\"file\":\"" + t.file +
                                                      "\",\"channel\":" + QString::number(k) + ",");
        EXPECT_EQ(lines(all.out), expected) << command.join(' ').toStdString();
    }
    // Text: each block and line names its channel.
    Outcome run = cli({"measure", "--channel", "all", t.file});
    // A block begins with the file's name and its channel line follows at once; three matches mean
    // one block a channel.
    EXPECT_EQ(run.out.count(t.file + "\n  channel        "), 3) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("  channel        3\n  format         WAV\n"));
    run = cli({"find", "--above", "50", "--counts", "--channel", "all", t.file});
    EXPECT_TRUE(run.out.startsWith(t.file + " [1]: above ")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("\n" + t.file + " [3]: above "));
    // Guards against a line that gives the file without its channel. The very first line has no
    // line end before it, but startsWith above covers that one.
    EXPECT_FALSE(run.out.contains("\n" + t.file + ": "));

    // export: CSV rows of each channel in turn, led by the channel; a JSON line a channel.
    run = cli({"export", "--channel", "all", "-o", "-", t.file});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList rows = lines(run.out);
    // One header for all channels and 3 × 4000 rows, 12001 in all.
    ASSERT_EQ(rows.size(), 1 + 3 * ThreeChannels::FRAMES);
    EXPECT_EQ(rows[0], "channel,index,time_s,value");
    for (int k = 1; k <= 3; ++k) {
        const QStringList alone =
            lines(cli({"export", "--channel", QString::number(k), "-o", "-", t.file}).out);
        ASSERT_EQ(alone.size(), 1 + ThreeChannels::FRAMES);
        // A sample of the rows is enough: i takes the values 1, 998, 1995, 2992 and 3989, which
        // fall at different points of both tones' cycles. With the header in row 0, channel k's
        // rows begin at (k - 1) × 4000 + 1, so channel 2 starts at row 4001.
        for (int i = 1; i <= ThreeChannels::FRAMES; i += 997)
            EXPECT_EQ(rows[(k - 1) * ThreeChannels::FRAMES + i],
                      QString::number(k) + "," + alone[i]);
    }
    run = cli({"export", "--format", "json", "--channel", "all", "-o", "-", t.file});
    const QStringList objects = lines(run.out);
    ASSERT_EQ(objects.size(), 3);
    for (int k = 1; k <= 3; ++k) {
        const QJsonObject o = QJsonDocument::fromJson(objects[k - 1].toUtf8()).object();
        EXPECT_EQ(o["channel"].toInt(), k);
        EXPECT_EQ(o["samples"].toArray().size(), ThreeChannels::FRAMES);
    }
    // Channel 1 is the constant 100, so any index would do; the value shows that the first object
    // holds the first channel's data.
    EXPECT_EQ(QJsonDocument::fromJson(objects[0].toUtf8())["samples"][5].toInt(), 100);

    // A mono file: one record, of channel 1. Without all, no channel column.
    run = cli({"measure", "--format", "csv", "--channel", "all", t.mono[1]});
    EXPECT_EQ(lines(run.out).size(), 2);
    EXPECT_TRUE(lines(run.out).value(1).startsWith(t.mono[1] + ",1,wav,"));
    // A file of several channels also gets no channel key unless --channel all asks for it.
    EXPECT_FALSE(cli({"measure", "--format", "json", t.file}).out.contains("channel"));
}

TEST(Channels, AChannelPastTheFileFailsItAndAWrongValueIsAUsageError) {
    ThreeChannels t;
    test::Scratch dir;
    const QString owf = dir.write("one.owf", test::owfRecording(100, 100).bytes());
    // The wording follows the count: 3 channels here, but 1 channel for the mono and OWF files in
    // the table.
    const QString missing = t.file + " has 3 channels; --channel 4 asks for channel 4\n";
    const QString pdf = dir.path("r.pdf");
    struct Row {
        QStringList args;
        int status;
        QString err;
    };
    // Most commands exit with 1 for a channel the file does not have, but find and diff exit with
    // 2; for diff, 1 already means that the files differ. diff reports both of its files, so the
    // message comes twice even when they are the same file.
    const std::vector<Row> rows = {
        {{"measure", "--channel", "4", t.file}, 1, missing},
        {{"measure", "--channel", "2", "--format", "csv", t.mono[0], t.file},
         1,
         t.mono[0] + " has 1 channel; --channel 2 asks for channel 2\n"},
        {{"find", "--above", "0", "--channel", "4", t.file}, 2, missing},
        {{"export", "--channel", "4", "-o", dir.path("x.csv"), t.file}, 1, missing},
        {{"spectrum", "--channel", "4", "-o", dir.path("x.csv"), t.file}, 1, missing},
        {{"plot", "--channel", "4", "-o", dir.path("x.png"), t.file}, 1, missing},
        {{"plot", "--overlay", "--channel", "4", "-o", dir.path("x.png"), t.file}, 1, missing},
        {{"report", "--channel", "4", "-o", pdf, t.file}, 1, missing},
        {{"diff", "--channel", "4", t.file, t.file}, 2, missing + missing},
        {{"play", "--channel", "4", t.file}, 1, missing},
        {{"convert", "--channel", "2", "-o", dir.path("x.wav"), owf},
         1,
         owf + " has 1 channel; --channel 2 asks for channel 2\n"},
    };
    for (const Row& row : rows) {
        const Outcome run = cli(row.args);
        const std::string what = row.args.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, row.status) << what;
        // The whole of stderr is compared, so a second message or a usage text after the expected
        // one would fail the row.
        EXPECT_EQ(run.err, row.err) << what;
    }
    // The other file of a batch is still measured.
    EXPECT_TRUE(cli({"measure", "--channel", "2", "--format", "csv", t.mono[0], t.file})
                    .out.contains("\n" + t.file + ",wav,"));

    // Not a channel number, or all where a command takes one channel.
    for (const QStringList& command :
         {QStringList{"measure"}, QStringList{"find", "--above", "0"}, QStringList{"export"},
          QStringList{"spectrum"}, QStringList{"plot"}, QStringList{"report"},
          QStringList{"convert"}}) {
        // A channel is written in plain digits from 1 up: a sign, a space or a fraction is refused
        // and not rounded or trimmed into a valid number.
        QStringList values = {"0", "-1", "x", "1.5", "", " 2", "+2"};
        // measure, find and export can write a record for each channel and so accept all; for the
        // other commands in the list it is one more wrong value.
        if (command.first() != "measure" && command.first() != "find" &&
            command.first() != "export")
            values << "all";
        for (const QString& value : values) {
            const Outcome run =
                cli(command + QStringList{"--channel", value, "-o", dir.path("out"), owf});
            const std::string what =
                (command.join(' ') + " --channel '" + value + "'").toStdString();
            EXPECT_EQ(run.exitCode, 2) << what;
            EXPECT_TRUE(run.err.startsWith("kelvane-cli " + command.first() +
                                           ": --channel takes a channel number from 1"))
                << what << run.err.toStdString();
            EXPECT_EQ(run.out, "") << what;
        }
    }
    // diff and play check the option as well, and find, which otherwise takes all, refuses it
    // together with the labels format.
    for (const QStringList& args :
         {QStringList{"diff", "--channel", "all", t.file, t.file},
          QStringList{"play", "--channel", "0", t.file},
          QStringList{"find", "--above", "0", "--channel", "all", "--format", "labels", t.file}}) {
        const Outcome run = cli(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("Usage: kelvane-cli")) << args.join(' ').toStdString();
    }
    // Many of the runs above named an output file in this folder. That one.owf is still alone
    // there shows that none of the failed commands left a file behind.
    EXPECT_EQ(dir.entries(), QStringList{"one.owf"});
}

} // namespace
