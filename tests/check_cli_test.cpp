// kelvane-cli check and catalog --select, run as a process over small archives
// made here, verdicts against figures worked out here.
#include "support/cli_runner.h"
#include "support/fixtures.h"
#include "tools/owf_image.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <cmath>
#include <map>

namespace {

using namespace kelvane;
using test::cli;
using test::Outcome;

// A period a float holds exactly, so that times print exactly.
constexpr double PERIOD = 1.0 / 1024;

// Sampled at PERIOD, 10 Hz comes to 102.4 samples a cycle. Sample 128 falls at 1.25 cycles and
// sample 384 at 3.75, so the default wave touches both extremes and its peak to peak is exactly
// twice the amplitude in counts. The amplitude must fit in 16 bits, as the cast does not clamp.
std::vector<std::int16_t> sine(double amplitude, std::size_t n = 2000, double hertz = 10) {
    std::vector<std::int16_t> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * M_PI * hertz * static_cast<double>(i) * PERIOD)));
    return x;
}

// Builds the file in memory; the caller passes the bytes to Scratch::write. The count in maxData
// is taken from the samples themselves, so the header and the data agree for a vector of any
// length used here.
QByteArray owf(const std::vector<std::int16_t>& samples, const std::string& serial = "SN-1") {
    tools::OwfImage image;
    image.serialNumber = serial;
    image.secondsPerSample = static_cast<float>(PERIOD);
    image.maxData = static_cast<std::int32_t>(samples.size());
    image.samples = samples;
    return image.bytes();
}

// The rms in volts of samples at 1 mV a count, as measure gives it.
double rmsValue(const std::vector<std::int16_t>& x) {
    // Summed as doubles, since the square of one 1000-count sample is already past 16 bits. The
    // samples must not be empty: the mean divides by their number.
    double sum = 0;
    for (const auto v : x)
        sum += double(v) * v;
    // The scale is the float 0.001f widened, not the double 0.001. The two differ by about 5 parts
    // in 10^8, which on 0.28 V is about 1e-8, far more than the 1e-12 some comparisons below
    // allow.
    return std::sqrt(sum / static_cast<double>(x.size())) * static_cast<double>(0.001f);
}

// Members are initialised in the order they are declared: the directory first, then the samples,
// then the files written from them. Moving a path above dir or above its samples would use a
// member before it is made.
struct Archive {
    test::Scratch dir;
    // Amplitudes of 1000 and 400 counts give about 0.707 V and 0.283 V rms, one on each side of
    // the 0.5 and 0.6 V limits used below.
    std::vector<std::int16_t> loudSamples = sine(1000), quietSamples = sine(400);
    QString loud = dir.write("loud.owf", owf(loudSamples));
    // The name carries a space, an ampersand, angle brackets and quotes, which the JSON and XML
    // writers have to escape and the text output prints as they are.
    QString quiet = dir.write("quiet & <odd> \"name\".owf", owf(quietSamples));
    QString broken = dir.write("broken.owf", "WAVEFORX and nothing else");
};

TEST(CheckCli, LimitsGiveTheVerdictsOfTheMeasuredValuesInEachFormat) {
    Archive a;
    const double loud = rmsValue(a.loudSamples), quiet = rmsValue(a.quietSamples);
    // The verdicts expected below rest on these two figures, so the test stops here if the
    // fixtures no longer lie on either side of the limit.
    ASSERT_GT(loud, 0.6);
    ASSERT_LT(quiet, 0.3);
    // The second condition is given without spaces. The CSV heading below shows it written back as
    // "frequency_hz > 9", so reports carry the parsed form and not the argument's own text.
    const QStringList limits = {"--limit", "rms_value between 0.6 and 0.8", "--limit",
                                "frequency_hz>9"};

    // One failing file is enough for exit code 1, though the other passes.
    Outcome run = cli(QStringList{"check"} + limits + QStringList{a.loud, a.quiet});
    EXPECT_EQ(run.exitCode, 1);
    // A passing file prints its name alone, and a failing one adds the conditions it missed. The
    // quiet file is also a 10 Hz sine, so it meets frequency_hz > 9 and just the rms line follows
    // its name.
    const QString head = "PASS " + a.loud + "\nFAIL " + a.quiet + "\n  rms_value = ";
    const QString tail = ", outside rms_value between 0.6 and 0.8\n";
    ASSERT_TRUE(run.out.startsWith(head) && run.out.endsWith(tail)) << run.out.toStdString();
    // Cuts out the digits between head and tail. The value is compared as a number because its
    // printed digits are not fixed here; the ASSERT above makes sure the cut lands on it.
    EXPECT_NEAR(run.out.mid(head.size(), run.out.size() - head.size() - tail.size()).toDouble(),
                quiet, 1e-12);
    EXPECT_EQ(run.err, "");

    // A file that cannot be read is named on stderr and gets no row. It still makes the exit code
    // 1, although the one row written is a pass.
    run = cli(QStringList{"check", "--format", "csv"} + limits + QStringList{a.loud, a.broken});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, a.broken + " is Wrong File Type\n");
    const QStringList rows = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], "file,verdict,rms_value between 0.6 and 0.8,rms_value between 0.6 and 0.8 "
                       "result,frequency_hz > 9,frequency_hz > 9 result");
    // Each limit takes two columns, value then result, after the file and the verdict: 2 + 2 * 2 =
    // 6. The rms value is therefore cell 2 and the frequency cell 4. Splitting on bare commas
    // relies on a path without commas.
    const QStringList cells = rows[1].split(',');
    ASSERT_EQ(cells.size(), 6);
    EXPECT_EQ(cells[1], "pass");
    EXPECT_NEAR(cells[2].toDouble(), loud, 1e-9);
    EXPECT_NEAR(cells[4].toDouble(), 10, 0.01);

    // With one file the whole output parses as a single object. With several, as further down,
    // there is one object a line and each line has to be parsed by itself.
    run = cli(QStringList{"check", "--format", "json"} + limits + QStringList{a.quiet});
    EXPECT_EQ(run.exitCode, 1);
    const QJsonObject record = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(record["file"].toString(), a.quiet);
    EXPECT_EQ(record["verdict"].toString(), "fail");
    const QJsonArray conditions = record["limits"].toArray();
    ASSERT_EQ(conditions.size(), 2);
    EXPECT_EQ(conditions[0].toObject()["condition"].toString(), "rms_value between 0.6 and 0.8");
    EXPECT_NEAR(conditions[0].toObject()["value"].toDouble(), quiet, 1e-9);
    EXPECT_EQ(conditions[0].toObject()["result"].toString(), "fail");
    EXPECT_EQ(conditions[1].toObject()["result"].toString(), "pass");

    // A limits file: comments and blank lines passed over.
    const QString file =
        a.dir.write("unit.limits",
                    "# the unit's limits\n\nrms_value >= 0.1   # not dead\n  peak_to_peak < 900\n");
    // peak_to_peak is in counts while rms_value is in volts: the loud sine spans 2000 counts and
    // fails the limit of 900, the quiet one spans 800 and passes. Both are above 0.1 V rms.
    run = cli({"check", "--limits", file, "--format", "json", a.loud, a.quiet});
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(lines[0].toUtf8())["verdict"].toString(), "fail");
    EXPECT_EQ(QJsonDocument::fromJson(lines[1].toUtf8())["verdict"].toString(), "pass");
    EXPECT_EQ(run.exitCode, 1);
    // With the failing file left out, the same limits give exit code 0.
    run = cli({"check", "--limits", file, a.quiet});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "PASS " + a.quiet + "\n");
}

TEST(CheckCli, JUnitReadsBackAsATestcaseAFileAndCondition) {
    Archive a;
    // The reference holds the loud file's own samples, so loud fits the mask at any tolerance,
    // while the quiet sine strays from it by up to 0.6 V against a tolerance of 0.01 V.
    const QString ref = a.dir.write("ref.owf", owf(a.loudSamples));
    const QString out = a.dir.path("check.xml");
    const Outcome run = cli({"check", "--format", "junit", "-o", out, "--limit", "rms_value > 0.5",
                             "--mask", ref, "--tolerance", "0.01", a.loud, a.quiet, a.broken});
    EXPECT_EQ(run.exitCode, 1);
    // With -o the report goes to the file and nothing to standard output.
    EXPECT_EQ(run.out, "");
    const QByteArray bytes = test::readBytes(out);
    QXmlStreamReader xml(bytes);
    // One testcase element as read back. An empty failure or error means that no such element, or
    // one without a message, was found inside it.
    struct Case {
        QString name, failure, error;
    };
    std::map<QString, std::vector<Case>> byFile;
    std::map<QString, QString> suite;
    QString file;
    // A testcase starts before the failure or error nested in it, so the last case pushed for the
    // current file is the one a message belongs to. The file name is kept between elements for
    // that reason.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attributes = xml.attributes();
        if (xml.name() == u"testsuite") {
            for (const char* count : {"tests", "failures", "errors"})
                suite[count] = attributes.value(count).toString();
        } else if (xml.name() == u"testcase") {
            file = attributes.value("classname").toString();
            byFile[file].push_back({attributes.value("name").toString(), {}, {}});
        } else if (xml.name() == u"failure") {
            byFile[file].back().failure = attributes.value("message").toString();
        } else if (xml.name() == u"error") {
            byFile[file].back().error = attributes.value("message").toString();
        }
    }
    // atEnd() also turns true when the XML is malformed, so leaving the loop does not prove that
    // the document was read to its end.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Two readable files with two conditions each, plus one case for the broken file, make five.
    // The failures are both the quiet file's, and the broken file counts as an error, not a
    // failure.
    EXPECT_EQ(suite["tests"], "5");
    EXPECT_EQ(suite["failures"], "2");
    EXPECT_EQ(suite["errors"], "1");
    // Limits come before the mask, so index 0 is the rms condition and index 1 the mask in both
    // readable files.
    ASSERT_EQ(byFile[a.loud].size(), 2u);
    EXPECT_EQ(byFile[a.loud][0].name, "rms_value > 0.5");
    EXPECT_EQ(byFile[a.loud][0].failure, "");
    EXPECT_EQ(byFile[a.loud][1].name, "mask " + ref);
    EXPECT_EQ(byFile[a.loud][1].failure, "");
    // The name with XML's own characters reads back whole.
    ASSERT_EQ(byFile[a.quiet].size(), 2u);
    const QString failure = byFile[a.quiet][0].failure;
    ASSERT_TRUE(failure.startsWith("rms_value = ") && failure.endsWith(", outside rms_value > 0.5"))
        << failure.toStdString();
    // The third word of "rms_value = 0.28..., outside" is the number with its comma; chopped(1)
    // takes the comma off before the conversion.
    EXPECT_NEAR(failure.section(' ', 2, 2).chopped(1).toDouble(), rmsValue(a.quietSamples), 1e-12);
    EXPECT_TRUE(byFile[a.quiet][1].failure.contains("samples outside the band"));
    ASSERT_EQ(byFile[a.broken].size(), 1u);
    EXPECT_EQ(byFile[a.broken][0].error, a.broken + " is Wrong File Type");
}

TEST(CheckCli, AMaskFindsGlitchesAlignsAndWritesViolationsAsLabels) {
    test::Scratch dir;
    const std::vector<std::int16_t> ref = sine(1000, 3000, 3.7);
    std::vector<std::int16_t> glitched = ref;
    // Two neighbouring samples up by 0.3 V and a lone one down by 0.2 V: three violations, but two
    // runs when they are written as labels.
    glitched[500] += 300;
    glitched[501] += 300;
    glitched[2000] -= 200;
    // Late by 40 samples: what was at i is at i + 40.
    std::vector<std::int16_t> late(ref.size());
    for (std::size_t i = 0; i < late.size(); ++i)
        late[i] = ref[i >= 40 ? i - 40 : 0];
    const QString refName = dir.write("ref.owf", owf(ref));
    const QString glitchName = dir.write("glitch.owf", owf(glitched));
    const QString lateName = dir.write("late.owf", owf(late));
    // The samples here play no part in the result, as the file is refused for its period. As a
    // float, 1/2000 is inexact, which is why the message below prints 0.000500000024.
    tools::OwfImage other;
    other.secondsPerSample = 1.0f / 2000;
    other.maxData = 100;
    other.samples = sine(100, 100);
    const QString otherRate = dir.write("other.owf", other.bytes());

    // Returns the run beside its parsed record. Output that does not parse gives an empty object
    // whose numbers read as 0, so the exit code and stderr are there to tell that from a true
    // zero.
    auto json = [](const QStringList& args) {
        const Outcome run = cli(QStringList{"check", "--format", "json"} + args);
        return std::make_pair(run, QJsonDocument::fromJson(run.out.toUtf8()).object());
    };
    // 0.1 V either side: the glitches of 0.3 V and 0.2 V are out, by 0.2 and 0.1.
    auto [run, m] = json({"--mask", refName, "--tolerance", "0.1", glitchName});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(m["violations"].toInt(), 3);
    EXPECT_EQ(m["untested"].toInt(), 0);
    // Exact equality holds because 500 / 1024 = 0.48828125 has a finite binary form; a period such
    // as 0.001 would need a tolerance here.
    EXPECT_EQ(m["first_violation_s"].toDouble(), 500 * PERIOD);
    // The excess is measured from the edge of the band and not from the reference: 0.3 V off with
    // 0.1 V allowed leaves 0.2 V.
    EXPECT_NEAR(m["worst_excess"].toDouble(), 300 * double(0.001f) - 0.1, 1e-12);
    EXPECT_EQ(m["shift_s"].toDouble(), 0);
    // 12% of the peak to peak (2 V): 0.24 V, only the 0.3 V glitch is out.
    std::tie(run, m) = json({"--mask", refName, "--tolerance", "12%", glitchName});
    EXPECT_EQ(m["violations"].toInt(), 2);

    // Late by 40 samples: out without alignment; aligned, the shift found and the
    // 40 samples before the reference's start untested.
    std::tie(run, m) = json({"--mask", refName, "--tolerance", "0.01", lateName});
    // A delay of 40 samples is 40 * 3.7 / 1024, or about 0.145 of a cycle. The two sines then
    // differ by up to 0.88 V, so far more than a hundred samples leave a band of 0.01 V.
    EXPECT_GT(m["violations"].toInt(), 100);
    std::tie(run, m) = json({"--mask", refName, "--tolerance", "0.01", "--align", lateName});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The shift is positive for a file that lags: 40 / 1024 = 0.0390625 s. The untested samples do
    // not count against the file, as the exit code of 0 shows.
    EXPECT_EQ(m["shift_s"].toDouble(), 40 * PERIOD);
    EXPECT_EQ(m["violations"].toInt(), 0);
    EXPECT_EQ(m["untested"].toInt(), 40);
    // Within a time tolerance of 40 samples, no alignment is needed.
    std::tie(run, m) =
        json({"--mask", refName, "--tolerance", "0.01", "--time-tolerance", "0.04", lateName});
    // 0.04 s is 40.96 samples, so the window reaches back the 40 needed. The first 40 samples of
    // the late file repeat ref[0], which also lies within their windows.
    EXPECT_EQ(m["violations"].toInt(), 0);
    // --max-shift below the lag: not found.
    std::tie(run, m) = json(
        {"--mask", refName, "--tolerance", "0.01", "--align", "--max-shift", "0.01", lateName});
    // 0.01 s is 10.24 samples, so even the largest shift allowed leaves the file some 30 samples
    // late and partly outside the band.
    EXPECT_LE(std::abs(m["shift_s"].toDouble()), 0.01 + 1e-9);
    EXPECT_GT(m["violations"].toInt(), 0);

    // Another sample period: refused, both named.
    std::tie(run, m) = json({"--mask", refName, "--tolerance", "0.01", otherRate});
    // A file that cannot be compared counts as a failed check, exit code 1, and not as a usage
    // error, which is 2.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith(otherRate +
                                   ": its sample period (0.000500000024 s) is not that "
                                   "of " +
                                   refName + " (0.0009765625 s)\n"))
        << run.err.toStdString();

    // Labels: the two runs of violations as spans; an existing file kept without -f.
    const QString labels = glitchName + ".labels.txt";
    run = cli({"check", "--mask", refName, "--tolerance", "0.1", "--labels", glitchName});
    EXPECT_EQ(run.exitCode, 1);
    const QByteArray written = test::readBytes(labels);
    const QList<QByteArray> lines = written.split('\n');
    // Both lines end in a newline, so the split leaves an empty third element.
    ASSERT_EQ(lines.size(), 3) << written.toStdString();
    // A span ends one sample after its last violation: samples 500 and 501 give 500 / 1024 to 502
    // / 1024. The lone glitch at 2000 thus still has a width of one sample in the next line.
    EXPECT_EQ(lines[0], "0.48828125\t0.490234375\tmask violation");
    EXPECT_EQ(lines[1], "1.953125\t1.9541015625\tmask violation");
    // write() takes a name within the scratch directory, so the directory part is cut off. This
    // replaces the labels just written with a user's own.
    dir.write(glitchName.section('/', -1) + ".labels.txt", "1\t2\tmine\n");
    // The exit code would be 1 for the violations alone, so the refusal to overwrite shows in the
    // message and in the untouched file.
    run = cli({"check", "--mask", refName, "--tolerance", "0.1", "--labels", glitchName});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(labels + " exists")) << run.err.toStdString();
    EXPECT_EQ(test::readBytes(labels), "1\t2\tmine\n");
    run = cli({"check", "--mask", refName, "--tolerance", "0.1", "--labels", "-f", glitchName});
    EXPECT_EQ(test::readBytes(labels), written);
}

TEST(CheckCli, UsageErrorsSayWhyAndWriteNothing) {
    Archive a;
    const QString ref = a.loud;
    const QString limits = a.dir.write("bad.limits", "rms_value < 1\n\nrms_value <> 2\n");
    // Each case holds the arguments that go between the output option and the recording, and the
    // message expected after the "kelvane-cli check: " prefix.
    const struct {
        const char* name;
        QStringList args;
        QString error;
    } cases[] = {
        {"no condition", {}, "no condition: give --limit, --limits, --baseline or --mask"},
        {"a condition that does not parse",
         {"--limit", "rms_value ~ 1"},
         "--limit: rms_value ~ 1: a condition is FIELD OP NUMBER (OP one of < <= > >= = !=) or "
         "FIELD between A and B"},
        {"an unknown field", {"--limit", "loudness < 1"}, "--limit: loudness: no such field"},
        {"a text field", {"--limit", "serial = 1"}, "--limit: serial: not a number field"},
        {"a bad line of a limits file",
         {"--limits", limits},
         limits + ":3: rms_value <: no value to compare with"},
        {"a limits file that is not there",
         {"--limits", a.dir.path("none.limits")},
         a.dir.path("none.limits") + " cannot be read: No such file or directory"},
        {"a mask without a tolerance", {"--mask", ref}, "--mask needs --tolerance DY or N%"},
        {"a negative tolerance",
         {"--mask", ref, "--tolerance", "-1"},
         "--tolerance: -1 is not a number at or above 0"},
        {"a negative per cent",
         {"--mask", ref, "--tolerance", "-5%"},
         "--tolerance: -5% is not a number at or above 0"},
        {"a negative time tolerance",
         {"--mask", ref, "--tolerance", "1", "--time-tolerance", "-0.1"},
         "--time-tolerance: -0.1 is not a number of seconds at or above 0"},
        {"a tolerance without a mask",
         {"--limit", "rms > 0", "--tolerance", "1"},
         "--tolerance goes with --mask"},
        {"--align without a mask", {"--limit", "rms > 0", "--align"}, "--align goes with --mask"},
        {"--max-shift without --align",
         {"--mask", ref, "--tolerance", "1", "--max-shift", "1"},
         "--max-shift goes with --align"},
        {"--labels without a mask",
         {"--limit", "rms > 0", "--labels"},
         "--labels goes with --mask"},
        {"a reference that cannot be read",
         {"--mask", a.broken, "--tolerance", "1"},
         "--mask: " + a.broken + " is Wrong File Type"},
        {"a baseline without --sigma",
         {"--baseline", a.dir.path("c.sqlite"), "--fields", "rms"},
         "--baseline needs --sigma K, K a number not below zero"},
        {"--sigma without a baseline",
         {"--limit", "rms > 0", "--sigma", "2"},
         "--sigma goes with --baseline"},
        {"a baseline field that is not a number",
         {"--baseline", a.dir.path("c.sqlite"), "--sigma", "2", "--fields", "serial"},
         "--fields: serial: not a number field"},
        {"a baseline filter that cannot be read",
         {"--baseline", a.dir.path("c.sqlite"), "--sigma", "2", "--fields", "rms", "--where",
          "rms >"},
         "--where: rms >: no value to compare with"},
    };
    // The file c.sqlite named by the baseline cases is not made in this test, yet the messages
    // expected are about the other options: those are judged before a missing catalogue is
    // reported.
    const QString out = a.dir.path("out.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recording is readable and an output file is named, so the case's own arguments are
        // what stops the run.
        const Outcome run = cli(QStringList{"check", "-o", out} + c.args + QStringList{a.loud});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.startsWith("kelvane-cli check: " + c.error + "\nUsage: "))
            << run.err.toStdString();
        // The output path is shared by all the cases, so a file left by one would fail those after
        // it too. Both this and the labels check hold the command to reading its options before it
        // writes.
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_FALSE(QFileInfo::exists(a.loud + ".labels.txt"));
    }
}

TEST(CheckCli, TheCatalogsSelectionFeedsCheckAndItsBaseline) {
    test::Scratch dir;
    // The folder has to exist before the recordings are written into it by their relative names.
    QDir(dir.path(".")).mkpath("archive");
    // Unit 7: three recordings of amplitudes 900, 1000, 1100 and one of 1500;
    // unit 8: one quiet one.
    std::map<QString, std::vector<std::int16_t>> files = {{"archive/u7-a.owf", sine(900)},
                                                          {"archive/u7-b.owf", sine(1000)},
                                                          {"archive/u7-c.owf", sine(1100)},
                                                          {"archive/u7 odd.owf", sine(1500)},
                                                          {"archive/u8-a.owf", sine(100)}};
    for (const auto& [name, samples] : files)
        dir.write(name, owf(samples, name.contains("u8") ? "UNIT-8" : "UNIT-7"));
    const QString db = dir.path("catalog.sqlite");
    ASSERT_EQ(cli({"catalog", "--db", db, dir.path("archive")}).exitCode, 0);

    // Conditions in one filter are joined by "and". Amplitudes 900, 1000 and 1100 give about
    // 0.636, 0.707 and 0.778 V rms and are selected; 1500 gives 1.06 V and falls outside.
    Outcome run = cli({"catalog", "--db", db, "--select",
                       "serial = UNIT-7 rms_value between "
                       "0.6 and 0.8"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, dir.path("archive/u7-a.owf") + "\n" + dir.path("archive/u7-b.owf") + "\n" +
                           dir.path("archive/u7-c.owf") + "\n");
    run = cli({"catalog", "--db", db, "--select", "serial between"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.startsWith(
        "kelvane-cli catalog: --select: serial between: a condition is serial between A and B\n"));

    // Through a pipe, NUL-separated: the name with a space stays whole.
    run = test::shell("\"$CLI\" catalog --db '" + db +
                      "' --select 'serial = UNIT-7' --print0 | \"$CLI\" check --files-from - "
                      "--null --limit 'peak_to_peak <= 2200'");
    // The shell returns the status of the last command of the pipe, so this is the exit code of
    // check.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    // The odd file comes first because a space sorts before a hyphen. At 1100 counts u7-c spans
    // exactly 2200 and passes, the limit being inclusive.
    EXPECT_EQ(run.out, "FAIL " + dir.path("archive/u7 odd.owf") +
                           "\n  peak_to_peak = 3000, outside peak_to_peak <= 2200\nPASS " +
                           dir.path("archive/u7-a.owf") + "\nPASS " + dir.path("archive/u7-b.owf") +
                           "\nPASS " + dir.path("archive/u7-c.owf") + "\n");

    // The baseline of unit 7's three usual recordings: mean +- 2 sd of rms_value.
    std::vector<double> rms;
    for (const char* name : {"archive/u7-a.owf", "archive/u7-b.owf", "archive/u7-c.owf"})
        rms.push_back(rmsValue(files[name]));
    const double mean = (rms[0] + rms[1] + rms[2]) / 3;
    double squares = 0;
    for (const double r : rms)
        squares += (r - mean) * (r - mean);
    // Divided by n - 1 = 2, the sample standard deviation. Dividing by 3 would give a narrower
    // band and miss the bounds compared below.
    const double sd = std::sqrt(squares / 2);
    // The filter on rms_value keeps the odd file out of its own baseline. The three others give
    // about 0.707 +- 0.141 V, and 1.06 V fails. With it counted in, the band would widen to about
    // 0.42 to 1.17 V and it would pass.
    run = cli({"check", "--baseline", db, "--where", "serial = UNIT-7 rms_value < 0.9", "--sigma",
               "2", "--fields", "rms_value", "--format", "json", dir.path("archive/u7 odd.owf"),
               dir.path("archive/u7-b.owf")});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // Results follow the order of the arguments, so the odd file is on the first line.
    const QJsonObject odd = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    const QJsonObject usual = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    EXPECT_EQ(odd["verdict"].toString(), "fail");
    EXPECT_EQ(usual["verdict"].toString(), "pass");
    const QString condition = odd["limits"].toArray()[0].toObject()["condition"].toString();
    // The condition reads as "rms_value between A and B", five words with the bounds at 2 and 4.
    const QStringList words = condition.split(' ');
    ASSERT_EQ(words.size(), 5) << condition.toStdString();
    EXPECT_EQ(words[1], "between");
    EXPECT_NEAR(words[2].toDouble(), mean - 2 * sd, 1e-12);
    EXPECT_NEAR(words[4].toDouble(), mean + 2 * sd, 1e-12);
    // As text, the limits used come first.
    run = cli({"check", "--baseline", db, "--where", "serial = UNIT-7 rms_value < 0.9", "--sigma",
               "2", "--fields", "rms_value", dir.path("archive/u7-b.owf")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.startsWith("baseline: " + condition + " (mean ")) << run.out.toStdString();
    // Three rows show that the filter left out both the odd file and unit 8.
    EXPECT_TRUE(run.out.contains(", 3 rows of " + db + ")\nPASS "));
}

TEST(CheckCli, VerdictsKeptInACatalogueAreSelectedByTheArchivesFilter) {
    Archive a;
    const QString db = a.dir.path("catalog.sqlite");
    // The catalogue is made first, since check --catalog refuses one that does not exist. The
    // folder includes the broken file, and cataloguing it still exits with 0.
    ASSERT_EQ(cli({"catalog", "--db", db, a.dir.path(".")}).exitCode, 0);
    Outcome run =
        cli({"check", "--catalog", db, "--limit", "rms_value > 0.6", a.loud, a.quiet, a.broken});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, a.broken + " is Wrong File Type\n"); // and no verdict kept
    // The last filter selects nothing: broken.owf got no verdict, and != pass does not pick up a
    // file for lacking one.
    for (const auto& [filter, paths] :
         std::vector<std::pair<QString, QString>>{{"verdict = fail", a.quiet + "\n"},
                                                  {"verdict = pass", a.loud + "\n"},
                                                  {"verdict != pass name = broken.owf", ""}}) {
        run = cli({"catalog", "--db", db, "--select", filter});
        // A selection that matches nothing is no error: the exit code is 0 and the output empty.
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, paths) << filter.toStdString();
    }
    // A catalogue named by mistake is not made, and nothing is checked.
    const QString missing = a.dir.path("missing.sqlite");
    run = cli({"check", "--catalog", missing, "--limit", "rms_value > 0.6", a.loud});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.startsWith("kelvane-cli check: --catalog: " + missing + ": "))
        << run.err.toStdString();
    // SQLite by default creates a database that it is asked to open and does not find, so the
    // absence of the file is checked as well as the message.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

} // namespace
