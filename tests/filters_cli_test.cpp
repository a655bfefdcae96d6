// The filter options of kelvane-cli, run as a process: what each command writes
// of a filtered recording, the order of the steps, and the requests refused.
#include "analysis/derived.h"
#include "export/npy_export.h"
#include "reading/readers.h"
#include "support/cli_runner.h"
#include "support/fixtures.h"
#include "tools/signal_shapes.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

using namespace kelvane;
using test::cli;
using test::Outcome;

// A noisy 8 Hz sine, 8192 samples at 4096 a second, 0.001 V a count.
QByteArray noisySine() {
    tools::Shape shape;
    shape.kind = "sine";
    shape.frequency = 8;
    shape.noise = 200;
    return test::signalRecording(shape);
}

// The values of `file` run through `steps` in this process, as the library gives them.
std::vector<double> filteredHere(const QString& file, std::vector<analysis::FilterStep> steps) {
    // Declared before `read`, so it is destroyed after it and stays alive for everything that uses
    // `read` below.
    auto state = std::make_unique<ReadState>();
    QString why;
    const auto read = readWhole(file, *state, why);
    EXPECT_TRUE(read) << why.toStdString();
    const auto derived = analysis::filtered(*read, steps, why);
    EXPECT_TRUE(derived) << why.toStdString();
    // The scale is 1 because the filtered samples are already in the recording's units; for
    // samples as read, Operands::values passes units per count instead.
    return analysis::valuesOf(derived->samples, 1);
}

// Leaves kind and order at the defaults of FilterStep, which the tests below rely on being a
// low-pass of order 4. The cutoff goes into `low` whatever the kind, so a high-pass is made from
// this step by changing `kind` alone.
analysis::FilterStep lowPass(double f, bool zeroPhase = false) {
    analysis::FilterStep step;
    step.low = f;
    step.zeroPhase = zeroPhase;
    return step;
}

// The last column of each CSV row after the header, as numbers.
std::vector<double> lastColumn(const QString& csv) {
    std::vector<double> values;
    // SkipEmptyParts drops the empty piece after the final newline, which would otherwise be read
    // as a last value of 0.
    const QStringList rows = csv.split('\n', Qt::SkipEmptyParts);
    // Starts at 1 to pass over the header. A field that is not a number becomes 0 without an
    // error, so callers depend on comparing the result with known values.
    for (qsizetype i = 1; i < rows.size(); ++i)
        values.push_back(rows[i].section(',', -1).toDouble());
    return values;
}

// The expected values come from running the same steps through the library in this process, so the
// test checks the command's parsing and output and not the filter arithmetic itself.
TEST(FilterOptions, ExportWritesTheFilteredValuesInUnitsWithoutCounts) {
    test::Scratch dir;
    const QString sine = dir.write("sine.owf", noisySine());
    struct Case {
        QStringList options;
        std::vector<analysis::FilterStep> steps;
    };
    const Case cases[] = {
        {{"--lowpass", "40"}, {lowPass(40)}},
        {{"--lowpass", "40", "--zero-phase"}, {lowPass(40, true)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        // With "-o -" the export goes to standard output, which is what run.out holds.
        const Outcome run = cli(QStringList{"export", "-o", "-"} + c.options + QStringList{sine});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // The header shows that no counts column is written, and the start of the first row that
        // index and time both begin at 0.
        EXPECT_TRUE(run.out.startsWith("index,time_s,value_V\n0,0,"));
        // An exact comparison of doubles: the text must carry enough digits for each value to read
        // back to the same bits.
        EXPECT_EQ(lastColumn(run.out), filteredHere(sine, c.steps));
    }
    // JSON: the values, what made them, no units per count.
    const Outcome json = cli({"export", "--format", "json", "-o", "-", "--highpass", "1",
                              "--lowpass", "40", "--order", "2", sine});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
    // The steps are listed in the order given, and the one --order 2 applies to both of them.
    EXPECT_EQ(root["derivation"].toString(), "high-pass 1 Hz, order 2; low-pass 40 Hz, order 2");
    EXPECT_TRUE(root["units_per_count"].isNull());
    // `high` starts as a low-pass at 1 Hz and is turned into a high-pass on the next line; its
    // cutoff stays in `low`.
    analysis::FilterStep high = lowPass(1), low = lowPass(40);
    high.kind = analysis::FilterKind::HighPass;
    high.order = low.order = 2;
    const std::vector<double> want = filteredHere(sine, {high, low});
    const QJsonArray samples = root["samples"].toArray();
    // Asserted before the loop, which indexes `want` by the positions of `samples`.
    ASSERT_EQ(static_cast<std::size_t>(samples.size()), want.size());
    for (qsizetype i = 0; i < samples.size(); ++i)
        ASSERT_EQ(samples[i].toDouble(), want[static_cast<std::size_t>(i)]) << i;
}

// The unfiltered files differ in sample type, and --values is given in one case and left out in
// another, yet each case expects the same Float64 layout. The output file is compared as a whole,
// header and data.
TEST(FilterOptions, NpyHoldsTheFilteredValuesAsDoublesWithOrWithoutValues) {
    test::Scratch dir;
    const QString sine = dir.write("sine.owf", noisySine());   // <i2 counts unfiltered
    const QString floats = dir.write("floats.wav", test::wavFile({{0.25}, {-0.5}, {0.125}, {1}},
                                                                32, true)); // <f4 unfiltered
    struct Case {
        QString file;
        QStringList options;
        std::vector<analysis::FilterStep> steps;
    };
    analysis::FilterStep integral;
    integral.kind = analysis::FilterKind::Integral;
    const Case cases[] = {
        {sine, {"--lowpass", "40"}, {lowPass(40)}},
        {sine, {"--lowpass", "40", "--values"}, {lowPass(40)}},
        {floats, {"--integral"}, {integral}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.file + ' ' + c.options.join(' ')).toStdString());
        const QString out = dir.path("out.npy");
        // The cases share one output path, so the previous result is removed first; otherwise a
        // run that wrote nothing could be judged by the file of the case before it.
        QFile::remove(out);
        const Outcome run =
            cli(QStringList{"export", "--format", "npy", "-o", out} + c.options + QStringList{c.file});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const std::vector<double> want = filteredHere(c.file, c.steps);
        // The expected file is a header for a one-dimensional array followed by the doubles as
        // they lie in memory, 8 bytes each. Four values, for example, add 32 bytes after the
        // header. The data is thus in the byte order of the machine running the test.
        QByteArray expected = QByteArray::fromStdString(
            exporting::npyHeader(exporting::NpyType::Float64, {want.size()}));
        expected.append(reinterpret_cast<const char*>(want.data()),
                        static_cast<qsizetype>(want.size() * sizeof(double)));
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), expected);
    }
}

// Two rules are checked: swapping two steps changes the result, and --first and --last cut the
// output after filtering, not the input before it.
TEST(FilterOptions, StepsRunInTheOrderGivenOverTheWholeRecordingBeforeTheSpan) {
    test::Scratch dir;
    const QString sine = dir.write("sine.owf", noisySine());
    // The derivative of the integral is not the integral of the derivative at the ends.
    const Outcome a = cli({"export", "-o", "-", "--integral", "--derivative", sine});
    const Outcome b = cli({"export", "-o", "-", "--derivative", "--integral", sine});
    ASSERT_EQ(a.exitCode, 0);
    ASSERT_EQ(b.exitCode, 0);
    EXPECT_NE(a.out, b.out);
    EXPECT_TRUE(b.out.startsWith("index,time_s,value_V\n0,0,0\n")); // the integral starts at 0
    // A span of a filtered recording is the span of the whole one filtered.
    const Outcome whole = cli({"export", "-o", "-", "--highpass", "20", sine});
    const Outcome span =
        cli({"export", "-o", "-", "--highpass", "20", "--first", "4000", "--last", "4010", sine});
    ASSERT_EQ(span.exitCode, 0) << span.err.toStdString();
    // rows[0] is the header, so sample n stands at rows[n + 1]. Samples 4000 to 4010, both ends
    // included, are 11 rows starting at rows[4001]. A filter started afresh at sample 4000 would
    // lack the history of the earlier samples and give other values.
    const QStringList rows = whole.out.split('\n');
    EXPECT_EQ(span.out, "index,time_s,value_V\n" + rows.mid(4001, 11).join('\n') + '\n');
}

TEST(FilterOptions, MeasureGivesValuesAndSaysTheFilter) {
    test::Scratch dir;
    const QString sine = dir.write("sine.owf", noisySine());
    const Outcome text = cli({"measure", "--lowpass", "40", sine});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains("  filtered       low-pass 40 Hz, order 4\n"));
    // The recording is stored in counts, but filtered values no longer are, so the word must not
    // appear anywhere in the text.
    EXPECT_FALSE(text.out.contains("counts"));
    const Outcome csv = cli({"measure", "--format", "csv", "--no-header", "--lowpass", "40", sine});
    ASSERT_EQ(csv.exitCode, 0);
    // Without the header the output is one record, so splitting at commas gives its fields
    // directly; trimming takes the line end off the last one. The positions used below are tied to
    // the column order of measure's CSV and must move with it.
    const QStringList fields = csv.out.trimmed().split(',');
    // units_per_count and the counts' figures empty; the values' figures given.
    EXPECT_EQ(fields.mid(3, 2), (QStringList{"V", ""}));
    // Fields 7 to 12 are the figures in counts, all empty here; field 13 begins the figures in
    // units with the minimum.
    EXPECT_EQ(fields.mid(7, 6), QStringList(6, QString()));
    std::vector<double> values = filteredHere(sine, {lowPass(40)});
    // Exact again, so the CSV must print the extremes with enough digits to read back unchanged.
    EXPECT_EQ(fields[13].toDouble(), *std::min_element(values.begin(), values.end()));
    EXPECT_EQ(fields[14].toDouble(), *std::max_element(values.begin(), values.end()));
    EXPECT_NEAR(fields[19].toDouble(), 8, 0.01); // frequency_hz
}

// Follows the values back to 16-bit samples: divided by units per count, rounded to a whole count,
// then multiplied by the 2 given with -m.
TEST(FilterOptions, ConvertWritesTheValuesBackToCounts) {
    test::Scratch dir;
    const QString sine = dir.write("sine.owf", noisySine());
    // No -o is given to convert, so the output is expected beside the input under the same base
    // name.
    const QString wav = dir.path("sine.wav");
    const Outcome run = cli({"convert", "-m", "2", "--lowpass", "40", sine});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray bytes = test::readBytes(wav);
    const std::vector<double> values = filteredHere(sine, {lowPass(40)});
    // A 44-byte header and 60000 samples of 2 bytes make 120044 bytes. The recording has 8192
    // samples; the rest of the file is zeros, which the loop below checks too.
    ASSERT_EQ(bytes.size(), 44 + 2 * 60000);
    // Kept as a float on purpose: 0.001f is slightly more than 0.001, and dividing by the double
    // instead could tip a value near half a count to the other side when rounded.
    const float unitsPerCount = 0.001f; // as the OWF file stores it
    for (std::size_t i = 0; i < 60000; ++i) {
        // Puts the low byte first and the high byte second, as WAV stores them. The casts to
        // uint8_t keep a negative char from spreading its sign over the upper bits, and the outer
        // cast restores the sign of the sample: bytes FE FF give FFFE, which is -2.
        const auto got = static_cast<std::int16_t>(
            static_cast<std::uint8_t>(bytes[static_cast<qsizetype>(44 + 2 * i)]) |
            static_cast<std::uint8_t>(bytes[static_cast<qsizetype>(45 + 2 * i)]) << 8);
        // Rounding comes before doubling, so each sample is an even number: 2.4 counts becomes 2
        // and then 4, whereas doubling first would give 4.8 and then 5.
        const double want = i < values.size() ? std::round(values[i] / unitsPerCount) * 2 : 0;
        ASSERT_EQ(got, want) << i;
    }
}

// Checks acceptance by exit status alone; what the filters do to the output is left to the tests
// above.
TEST(FilterOptions, EveryCommandThatTakesRecordingsTakesTheFilters) {
    test::Scratch dir;
    const QString sine = dir.write("sine.owf", noisySine());
    // A base path to which the commands add different endings, so no command finds the output of
    // an earlier one in its way.
    const QString out = dir.path("out");
    // The input file is appended in the loop after the filter options. diff already has one file
    // here, so it compares the recording with itself, and both sides get the same filters.
    const QStringList commands[] = {
        {"export", "-o", out + ".csv"},  {"measure"},
        {"find", "--above", "0.5"},      {"spectrum", "-o", out + ".spectrum.csv"},
        {"plot", "-o", out + ".png"},    {"report", "-o", out + ".pdf"},
        {"convert", "-o", out + ".wav"}, {"diff", sine},
    };
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.first().toStdString());
        const Outcome run = cli(command + QStringList{"--notch", "50", "--lowpass", "100", sine});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    // play is not run here; its help text stands in for the check.
    EXPECT_TRUE(cli({"help", "play"}).out.contains("--lowpass F"));
}

// A recording in units must still report levels against the file's own full scale, so its peak is
// compared with the peak of the unfiltered file in dBFS, counts and units.
TEST(FilterOptions, TheSpectrumOfValuesInUnitsIsInTheFilesCountsAndDbfs) {
    test::Scratch dir;
    const QString sine = dir.write("sine.owf", noisySine());
    // The peaks of the file, of the formula A (its values in volts) and of a
    // low-pass far above the sine (which passes it all but unchanged).
    const QStringList json{"spectrum", "--format", "json", "-o", "-"};
    const QJsonObject file =
        QJsonDocument::fromJson(cli(json + QStringList{sine}).out.toUtf8()).object();
    const QJsonObject peak = file["peaks"].toArray()[0].toObject();
    // Makes sure that the first peak is the sine and not a noise line, since every comparison
    // below takes it as the reference.
    ASSERT_NEAR(peak["frequency_hz"].toDouble(), 8, 0.1);
    const struct {
        // Each case has its own tolerance: the formula A only rescales the samples, while the
        // low-pass also alters the signal very slightly.
        QStringList options;
        double within; // dB
    } cases[] = {{{"--expr", "A"}, 1e-9}, {{"--lowpass", "1000"}, 0.05}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const Outcome run = cli(json + c.options + QStringList{sine});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QJsonObject got = QJsonDocument::fromJson(run.out.toUtf8())
                                    .object()["peaks"]
                                    .toArray()[0]
                                    .toObject();
        EXPECT_NEAR(got["level_dbfs"].toDouble(), peak["level_dbfs"].toDouble(), c.within);
        const double counts = peak["amplitude_counts"].toDouble();
        // Turns the tolerance in dB into a relative one for amplitudes. A small change of d dB
        // changes an amplitude by about d / 8.7, so dividing by 8 is a little wider: 0.05 dB is
        // about 0.58 % and the limit here is 0.625 %.
        EXPECT_NEAR(got["amplitude_counts"].toDouble(), counts, counts * c.within / 8);
        EXPECT_NEAR(got["amplitude_value"].toDouble(), peak["amplitude_value"].toDouble(),
                    peak["amplitude_value"].toDouble() * c.within / 8);
    }
}

// The input file is good and the output path is writable by export in other cases, so exit status
// 2 comes from the options. Status 2 marks a request that is wrong in itself; a file that a valid
// filter cannot run on gives 1, as the next test shows.
TEST(FilterOptions, BadRequestsExitTwoNamingTheOptionBeforeAnythingIsWritten) {
    test::Scratch dir;
    const QString sine = dir.write("sine.owf", noisySine());
    const QString out = dir.path("out.csv");
    struct Case {
        QStringList options;
        const char* message;
    };
    // Covers values out of range, text that is no number, a band with an edge missing or its edges
    // reversed, and modifiers without a filter they apply to. "-3" must be taken as the value of
    // --highpass and not as another option, and "inf" must parse as a number before it is refused
    // as not finite.
    const Case cases[] = {
        {{"--lowpass", "0"}, "--lowpass: the frequency 0 Hz is not above 0"},
        {{"--highpass", "-3"}, "--highpass: the frequency -3 Hz is not above 0"},
        {{"--notch", "inf"}, "--notch: the frequency inf is not a finite number"},
        {{"--lowpass", "fast"}, "--lowpass takes a frequency in Hz"},
        {{"--bandpass", "10"}, "--bandpass takes two frequencies in Hz, F1:F2"},
        {{"--bandstop", "10:"}, "--bandstop takes two frequencies in Hz, F1:F2"},
        {{"--bandpass", "60:50"},
         "--bandpass: the band's lower edge 60 Hz is not below its upper edge 50 Hz"},
        {{"--lowpass", "40", "--order", "11"}, "--order takes a whole number from 1 to 10"},
        {{"--lowpass", "40", "--order", "0"}, "--order takes a whole number from 1 to 10"},
        {{"--notch", "50", "--q", "0"}, "--q takes a number above 0"},
        {{"--order", "2"}, "--order goes with --lowpass, --highpass, --bandpass or --bandstop"},
        {{"--q", "5", "--lowpass", "40"}, "--q goes with --notch"},
        {{"--zero-phase", "--integral"}, "--zero-phase goes with a filter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome run = cli(QStringList{"export", "-o", out} + c.options + QStringList{sine});
        EXPECT_EQ(run.exitCode, 2);
        // The newline is part of the match, so the message must be the whole first line, while
        // further lines may follow it.
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("kelvane-cli export: ") + c.message + '\n'))
            << run.err.toStdString();
        // No case may create the file, so the shared path needs no cleaning between cases.
        EXPECT_FALSE(QFile::exists(out));
    }
}

// These requests are well formed and fail only once the recording's sample period is known. The
// message therefore begins with the file's path, not with the command's name, and the exit status
// is 1.
TEST(FilterOptions, AFileTheFilterCannotRunOnFailsWithTheReason) {
    test::Scratch dir;
    const QString sine = dir.write("sine.owf", noisySine()); // 4096 samples a second
    tools::OwfImage image;
    image.secondsPerSample = 0; // no usable period
    image.maxData = 100;
    image.samples = test::ramp(100, 1);
    const QString noPeriod = dir.write("no-period.owf", image.bytes());
    struct Case {
        QStringList args;
        QString message;
    };
    // At 4096 samples a second half the rate is 2048 Hz, so 3000 Hz is too high. The last case
    // also gives a span, to show that the missing period is reported with one as well.
    const Case cases[] = {
        {{"--lowpass", "3000", sine},
         sine + ": low-pass 3000 Hz, order 4: the frequency 3000 Hz is not below half the sample "
                "rate (2048 Hz)\n"},
        {{"--derivative", noPeriod},
         noPeriod + ": derivative: the recording has no usable sample period\n"},
        {{"--highpass", "1", "--zero-phase", "--first", "0", "--last", "10", noPeriod},
         noPeriod + ": high-pass 1 Hz, order 4, zero-phase: the recording has no usable sample "
                    "period\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const Outcome run = cli(QStringList{"measure"} + c.args);
        EXPECT_EQ(run.exitCode, 1);
        // Compares all of standard error, so nothing may be added before or after the reason.
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
}

} // namespace

// Two recordings of 8192 samples at 4096 a second, 0.001 V a count.
struct Operands {
    test::Scratch dir;
    QString a, b;
    Operands() {
        tools::Shape square;
        square.kind = "square";
        square.frequency = 3;
        // Only the sine has its noise set; the square keeps the default of Shape.
        a = dir.write("a.owf", noisySine());
        b = dir.write("b.owf", test::signalRecording(square));
    }
    // The values of `file` in its units, as the library reads them.
    static std::vector<double> values(const QString& file) {
        auto state = std::make_unique<ReadState>();
        QString why;
        const auto read = readWhole(file, *state, why);
        EXPECT_TRUE(read) << why.toStdString();
        // Samples as read are counts, so they are scaled here, unlike the filtered ones in
        // filteredHere.
        return analysis::valuesOf(read->samples, read->unitsPerCount());
    }
};

TEST(ExpressionOption, CommandsWorkOnTheFormulasRecordingThenItsFilters) {
    const Operands files;
    // The letters stand for the files in the order given. B/2 also checks precedence: only B is
    // halved, not the difference.
    const Outcome run = cli({"export", "--expr", "A - B/2", "-o", "-", files.a, files.b});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("index,time_s,value_V\n0,0,")) << run.out.left(80).toStdString();
    const std::vector<double> a = Operands::values(files.a), b = Operands::values(files.b);
    const std::vector<double> got = lastColumn(run.out);
    // Checked first because the loop uses one index for `got`, `a` and `b`.
    ASSERT_EQ(got.size(), a.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], a[i] - b[i] / 2, 1e-12) << "at " << i;

    // The formula A is the recording A: the same figures, filtered or not.
    for (const QStringList& filter : {QStringList{}, QStringList{"--lowpass", "40"}}) {
        const QStringList measure{"measure", "--format", "csv"};
        const Outcome plain = cli(measure + filter + QStringList{files.a});
        const Outcome formula = cli(measure + filter + QStringList{"--expr", "A", files.a});
        ASSERT_EQ(formula.exitCode, 0) << formula.err.toStdString();
        // section from 1 drops the header line and keeps the record after it.
        const QString plainRecord = plain.out.section('\n', 1),
                      formulaRecord = formula.out.section('\n', 1);
        // A file's own samples also have counts; the formula's are values,
        // summed as doubles: equal to the last bit or so.
        const QStringList want = plainRecord.section(',', 13).split(','),
                          got = formulaRecord.section(',', 13).split(',');
        ASSERT_EQ(got.size(), want.size());
        // The tolerance is relative, so where the wanted figure is 0 or empty the other must read
        // as exactly 0.
        for (qsizetype i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i].toDouble(), want[i].toDouble(),
                        1e-12 * std::fabs(want[i].toDouble()))
                << filter.join(' ').toStdString() << " field " << i;
    }
}

// Each drawing of "A - B" is compared with one of a file that already holds the difference, and
// then with one of the first operand alone. The first comparison must match and the second must
// not.
TEST(ExpressionOption, PlotAndReportDrawTheFormulasRecording) {
    // A and B, and (in a folder of its own, under A's name) a file holding
    // A - B; units per count a power of two, so that every value is exact.
    test::Scratch operands, difference, out;
    tools::OwfImage image;
    image.secondsPerSample = 1.0f / 4096;
    // Counts are integers, and multiplying one by 1/1024 is exact in binary, so subtracting before
    // or after scaling gives the same value. With 0.001 the two could differ in the last bits and
    // the pictures might not match.
    image.unitsPerCount = 1.0f / 1024;
    image.maxData = 4096;
    tools::Shape sine, square;
    sine.kind = "sine";
    sine.frequency = 8;
    square.kind = "square";
    square.frequency = 3;
    square.amplitude = 300;
    const std::vector<std::int16_t> a = tools::makeSignal(sine, 4096, 4096),
                                    b = tools::makeSignal(square, 4096, 4096);
    image.samples = a;
    const QString fileA = operands.write("r.owf", image.bytes());
    image.samples = b;
    const QString fileB = operands.write("b.owf", image.bytes());
    // image.samples still holds a copy of b, which has the right length; each element is
    // overwritten from the separate vectors a and b.
    for (std::size_t i = 0; i < a.size(); ++i)
        image.samples[i] = static_cast<std::int16_t>(a[i] - b[i]);
    const QString fileD = difference.write("r.owf", image.bytes());

    // The formula's recording is drawn as the formula A over the file of its
    // values: the same picture, the same page.
    const QStringList formula{"--expr", "A - B"}, same{"--expr", "A"};
    const QString png = out.path("formula.png"), svg = out.path("formula.svg"),
                  pdf = out.path("formula.pdf");
    const struct {
        QStringList command;
        QString output;
    } cases[] = {{{"plot"}, png}, {{"plot", "--size", "600x200"}, svg}, {{"report"}, pdf}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        // Takes over the ending of the output, for example want.png for formula.png, so that both
        // runs choose the same format.
        const QString want = out.path("want." + c.output.section('.', -1));
        const Outcome run = cli(c.command + formula + QStringList{"-o", c.output, fileA, fileB});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, c.output + '\n');
        ASSERT_EQ(cli(c.command + same + QStringList{"-o", want, fileD}).exitCode, 0);
        // Reports are compared by their text, since the bytes of a PDF can differ between runs,
        // for instance through a creation time. Finding "Peak to peak" first shows that text was
        // extracted, so two empty strings cannot pass as equal.
        if (c.output == pdf) {
            const QString text = test::pdfText(c.output);
            EXPECT_TRUE(text.contains("Peak to peak")) << text.toStdString();
            EXPECT_EQ(text, test::pdfText(want));
        } else {
            // Keeps two empty or unreadable files from passing as equal on the next line.
            EXPECT_FALSE(test::readBytes(c.output).isEmpty());
            EXPECT_EQ(test::readBytes(c.output), test::readBytes(want));
        }
        // Not the picture or page of A alone.
        ASSERT_EQ(cli(c.command + same + QStringList{"-o", want, "-f", fileA}).exitCode, 0);
        // `want` now holds the drawing of A alone, written over the earlier one with -f. This
        // catches output that does not depend on the samples, which would pass the equality check
        // above.
        if (c.output == pdf)
            EXPECT_NE(test::pdfText(c.output), test::pdfText(want));
        else
            EXPECT_NE(test::readBytes(c.output), test::readBytes(want));
    }
}

// Status 2 is expected where the formula or the options are wrong in themselves, and 1 where the
// request is sound but the files do not fit together.
TEST(ExpressionOption, BadFormulasAndRequestsAreRefused) {
    const Operands files;
    test::Scratch dir;
    tools::OwfImage slower;
    // Half the rate of the files in Operands, so a formula that combines it with one of them has
    // no common sample period.
    slower.secondsPerSample = 1.0f / 2048;
    slower.maxData = 100;
    slower.samples.assign(100, 1);
    const QString other = dir.write("slower.owf", slower.bytes());
    const QString png = dir.path("out.png"), pdf = dir.path("out.pdf");
    // Columns count from 1 and include spaces: in "A + x" the x is the fifth character.
    const struct {
        QStringList args;
        int status;
        const char* says;
    } cases[] = {
        {{"measure", "--expr", "A + x", files.a, files.b}, 2, "unknown name \"x\" at column 5"},
        {{"measure", "--expr", "A + C", files.a, files.b},
         2,
         "\"C\" names no FILE (2 FILEs: A to B)"},
        {{"measure", "--expr", "A = 1", files.a}, 2, "assignment is not allowed"},
        {{"measure", "--expr", "A", "--channel", "all", files.a}, 2, "not all"},
        {{"export", "--expr", "A", files.a}, 2, "name it with -o"},
        {{"measure", "--expr", "A - B", files.a, other}, 1, "different sample periods"},
        {{"plot", "--expr", "A + x", "-o", png, files.a, files.b},
         2,
         "unknown name \"x\" at column 5"},
        {{"plot", "--expr", "A+(B", "-o", png, files.a, files.b},
         2,
         "missing parenthesis at column 6"},
        {{"plot", "--expr", "A", files.a}, 2, "name it with -o"},
        {{"plot", "--overlay", "--expr", "A", "-o", png, files.a}, 2, "not go with --overlay"},
        {{"plot", "--expr", "A - B", "-o", png, files.a, other}, 1, "different sample periods"},
        {{"report", "--expr", "A + x", "-o", pdf, files.a, files.b},
         2,
         "unknown name \"x\" at column 5"},
        {{"report", "--expr", "A B", "-o", pdf, files.a, files.b},
         2,
         "unexpected variable \"B\" at column 3"},
        {{"report", "--expr", "A", files.a}, 2, "name it with -o"},
        {{"report", "--expr", "A - B", "-o", pdf, files.a, other}, 1, "different sample periods"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome run = cli(c.args);
        EXPECT_EQ(run.exitCode, c.status);
        // Looks for the message anywhere in standard error, so the cases need not repeat what
        // surrounds it.
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        // Nothing written: not OUT, nothing beside the FILEs.
        EXPECT_FALSE(QFile::exists(png));
        EXPECT_FALSE(QFile::exists(pdf));
        // Catches an output written under a default name beside the inputs, which matters for the
        // cases without -o. The slower file lies in the other folder and so is not in this list.
        EXPECT_EQ(files.dir.entries(), (QStringList{"a.owf", "b.owf"}));
    }
}
