// kelvane-cli spectrum, run as a process.
#include "support/cli_runner.h"
#include "support/fixtures.h"
#include "tools/signal_shapes.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

using namespace kelvane;
using test::cli;
using test::Outcome;

// A 256 Hz sine of 8000 counts at 4096 samples a second: bin 64 of 1024.
QByteArray tone(int count = 1024, float period = 1.0f / 4096) {
    // 256 Hz at 4096 samples a second is 16 samples a cycle, so 1024 samples hold exactly 64
    // cycles. Whole cycles keep the tone on one bin, which is why its amplitude can be checked so
    // closely.
    tools::Shape shape;
    shape.kind = "sine";
    shape.frequency = 256;
    shape.amplitude = 8000;
    tools::OwfImage image;
    // Only what the file declares: the samples below are always made at 4096 a second, so passing
    // NaN gives the same sine without a usable period.
    image.secondsPerSample = period;
    image.maxData = count;
    image.samples = tools::makeSignal(shape, count, 4096);
    return image.bytes();
}

TEST(SpectrumCommand, WritesCsvWithTheUnitsAndJsonWithThePeaks) {
    test::Scratch dir;
    const QString in = dir.write("tone.owf", tone());
    Outcome run = cli({"spectrum", in});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Without -o the result goes beside the recording under a name made from it, and that path is
    // what is printed.
    EXPECT_EQ(run.out, dir.path("tone.spectrum.csv") + "\n");
    const QList<QByteArray> rows = test::readBytes(dir.path("tone.spectrum.csv")).split('\n');
    // A header, 1024 / 2 + 1 = 513 bins from 0 to half the rate, and the empty piece that split
    // leaves after the last line's end.
    ASSERT_EQ(rows.size(), 1 + 513 + 1);
    EXPECT_EQ(rows[0], "frequency_hz,amplitude_counts,amplitude_V,level_dbfs");
    // Row 0 is the header, so bin 64 is in row 65.
    const QList<QByteArray> peak = rows[1 + 64].split(',');
    EXPECT_EQ(peak[0], "256");
    EXPECT_NEAR(peak[1].toDouble(), 8000, 0.1);
    // The fixture's scale makes 1000 counts one volt, so 8000 counts read 8 V.
    EXPECT_NEAR(peak[2].toDouble(), 8.0, 1e-3);
    // 8000 of 32768 is about -12.25 dBFS, the level the text output and the picture show as 12.2
    // below zero.
    EXPECT_NEAR(peak[3].toDouble(), 20 * std::log10(8000.0 / 32768), 1e-4);

    run = cli({"spectrum", "--format", "json", "--window", "flattop", "--size", "256", "--peaks",
               "2", "-o", "-", in});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(root["window"].toString(), "flattop");
    EXPECT_EQ(root["size"].toInt(), 256);
    // (1024 - 256) / 128 + 1 = 7 segments, overlapping by half.
    EXPECT_EQ(root["segments"].toInt(), 7) << "256 a segment, a hop of 128, over 1024";
    EXPECT_EQ(root["frequency_hz"].toArray().size(), 129);
    EXPECT_EQ(root["level_dbfs"].toArray().size(), 129);
    const QJsonArray peaks = root["peaks"].toArray();
    ASSERT_EQ(peaks.size(), 2);
    // The bins are 4096 / 256 = 16 Hz wide here, so the tone lies on bin 16, and the tolerance is
    // a small part of one bin.
    EXPECT_NEAR(peaks[0].toObject()["frequency_hz"].toDouble(), 256, 0.5);
}

TEST(SpectrumCommand, PrintsPeaksAsTextAndDrawsPictures) {
    test::Scratch dir;
    const QString in = dir.write("tone.owf", tone());
    // The same file given twice is analysed twice: each argument gets its own block under its
    // path, in the order given.
    Outcome run = cli({"spectrum", "--format", "text", "--peaks", "1", in, in});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // U+2212 is the real minus sign, not the hyphen of the keyboard; the comparison is exact, so
    // the two cannot be exchanged.
    EXPECT_EQ(run.out, in + "\n  256.0 Hz  8.000 V  \u221212.2 dBFS\n" + in +
                           "\n  256.0 Hz  8.000 V  \u221212.2 dBFS\n");

    run = cli({"spectrum", "--format", "png", in});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(QImage(dir.path("tone.spectrum.png")).size(), QSize(1200, 400));
    // The largest peak is labelled in the picture, as text.
    run = cli({"spectrum", "--format", "svg", "-o", dir.path("tone.svg"), in});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray svg = test::readBytes(dir.path("tone.svg"));
    // The angle brackets on both sides make sure that the label is the whole text of an element,
    // not a part of a longer one.
    EXPECT_TRUE(svg.contains(QString(">256.0 Hz  \u221212.2 dBFS<").toUtf8()))
        << "the peak's label";
    run = cli({"spectrum", "--spectrogram", "--format", "svg", "-o", dir.path("gram.svg"), in});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(test::readBytes(dir.path("gram.svg")).startsWith("<?xml"));
}

TEST(SpectrumCommand, RefusesWhatItCannotComputeFileByFile) {
    test::Scratch dir;
    const QString good = dir.write("good.owf", tone());
    const QString shortOne = dir.write("short.owf", tone(100));
    const QString noPeriod = dir.write("nan.owf", tone(64, std::nanf("")));
    // The file that fails comes first, so the output for the good one shows that the run went on
    // after the error. The exit code still tells of the failure.
    Outcome run = cli({"spectrum", "--format", "text", "--size", "512", shortOne, good});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              shortOne + ": the segment size (512) is larger than the span (100 samples)\n");
    EXPECT_TRUE(run.out.startsWith(good + "\n"));
    // Both ends belong to the span, so 5 to 5 is one sample.
    run = cli({"spectrum", "--format", "text", "--first", "5", "--last", "5", good});
    EXPECT_EQ(run.err, good + ": the span is shorter than 2 samples\n");
    // Without a usable period: cycles per sample.
    run = cli({"spectrum", "-o", "-", noPeriod});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("frequency_cycles_per_sample,amplitude_counts,amplitude_V,"));
    // Options that cannot be used at all exit with 2, unlike the 1 for a file that could not be
    // analysed: an unknown window, a spectrogram as CSV, and a segment of one sample.
    EXPECT_EQ(cli({"spectrum", "--window", "kaiser", good}).exitCode, 2);
    EXPECT_EQ(cli({"spectrum", "--spectrogram", "--format", "csv", good}).exitCode, 2);
    EXPECT_EQ(cli({"spectrum", "--size", "1", good}).exitCode, 2);
    // The spectrogram too: a segment longer than the span is an error.
    run = cli({"spectrum", "--spectrogram", "--format", "svg", "--size", "512", shortOne});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              shortOne + ": the segment size (512) is larger than the span (100 samples)\n");
}

TEST(SpectrumCommand, AConstantRecordingHasNoPeaksAndSaysSo) {
    test::Scratch dir;
    tools::OwfImage image;
    image.secondsPerSample = 1.0f / 4096;
    image.maxData = 1024;
    // A constant has all its amplitude at frequency 0, which is not reported as a peak; what is
    // left in the other bins is round-off below the floor.
    image.samples.assign(1024, 1234);
    const QString constant = dir.write("constant.owf", image.bytes());
    const QString none = QStringLiteral("no peaks above \u2212200 dBFS");
    Outcome run = cli({"spectrum", "--format", "text", constant});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, constant + "\n  " + none + "\n");
    run = cli({"spectrum", "--format", "json", "-o", "-", constant});
    // JSON gives an empty list where the other formats print a sentence, so a reader finds the key
    // either way.
    EXPECT_TRUE(run.out.endsWith(",\"peaks\":[]}\n")) << run.out.right(200).toStdString();
    run = cli({"spectrum", "--format", "svg", "-o", dir.path("c.svg"), constant});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray svg = test::readBytes(dir.path("c.svg"));
    EXPECT_TRUE(svg.contains(('>' + none + '<').toUtf8())) << "the picture says so";
    // The one match is the sentence itself, which also ends in dBFS; the label of a peak would
    // make it two.
    EXPECT_EQ(svg.count(" dBFS<"), 1) << "and labels no peak";
}

TEST(SpectrumCommand, DbfsIsAgainstTheFullScaleOfTheFilesOwnSamples) {
    // A sine at half of full scale reads -6.02 dBFS whatever the samples' width:
    // 2^(bits - 1) for integers, 1.0 for floats. 1000 Hz at 8000 samples a
    // second lies on bin 128 of 1024.
    struct Case {
        int bits;
        bool isFloat;
        double fullScale;
    };
    const Case cases[] = {{8, false, 128},           {16, false, 32768}, {24, false, 8388608},
                          {32, false, 2147483648.0}, {32, true, 1},      {64, true, 1}};
    test::Scratch dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.isFloat ? " float" : " pcm"));
        std::vector<std::vector<double>> frames(1024);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const double v = c.fullScale / 2 * std::sin(2 * M_PI * 1000 * double(i) / 8000);
            // Integer samples have to be whole counts. In 8 bits that costs something: with 8
            // samples a cycle the values 45.25 become 45 in each cycle, the error does not average
            // out, and the sine of 64 reads about 63.8, some 0.02 dB low. Hence the wider
            // tolerance for that width below.
            frames[i] = {c.isFloat ? v : std::round(v)};
        }
        const QString name = dir.write("half.wav", test::wavFile(frames, c.bits, c.isFloat));
        const Outcome run =
            cli({"spectrum", "--format", "json", "--size", "1024", "-o", "-", name});
        // Stops here if the command failed, since the lines below take the first peak from its
        // output.
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QJsonObject peak =
            QJsonDocument::fromJson(run.out.toUtf8()).object()["peaks"].toArray()[0].toObject();
        EXPECT_NEAR(peak["frequency_hz"].toDouble(), 1000, 0.01);
        EXPECT_NEAR(peak["level_dbfs"].toDouble(), 20 * std::log10(0.5), c.bits == 8 ? 0.05 : 1e-3);
    }
}

} // namespace
