// Export of recordings as CSV and JSON: whole texts for small fixtures, and the
// files read back by real parsers.
#include "conversion/wav_conversion.h"
#include "export/npy_export.h"
#include "export/number_text.h"
#include "export/recording_export.h"
#include "support/fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

namespace {

using namespace kelvane;

TEST(NumberText, WholeNumbersAreWrittenInFullAndOthersInTheirShortestForm) {
    // Counts of wide samples and sample counts past 99999 are whole numbers:
    // the shortest form would give 1e+05.
    const struct {
        // Whole numbers are written in full up to 2^53 = 9007199254740992, while 1e16, also whole,
        // takes the short form. Negative zero keeps its sign.
        double value;
        const char* text;
    } cases[] = {
        {100000, "100000"}, {-2000000, "-2000000"}, {3e6, "3000000"}, {0x1p53, "9007199254740992"},
        {-0.0, "-0"},       {0.5, "0.5"},           {1e-7, "1e-07"},  {1e16, "1e+16"},
        {1e300, "1e+300"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exporting::numberText(c.value), c.text) << c.value;
}

// A 16-bit WAV file as bytes. The size fields stay as wavHeader made them: the expected JSON shows
// a data size of 120000 although two samples follow, and the two are what is read.
QByteArray wavWithRate(std::uint32_t rate, const std::vector<std::int16_t>& samples) {
    T_WAV_HEADER header = conversion::wavHeader(rate);
    // Written again after wavHeader, so that the file holds exactly the rate asked for, 0
    // included, whatever wavHeader makes of it.
    header.DWSAMPPERSEC = rate;
    const auto head = header.encode();
    QByteArray bytes(reinterpret_cast<const char*>(head.data()),
                     static_cast<qsizetype>(head.size()));
    for (const std::int16_t s : samples) {
        // Low byte first, as WAV stores samples: -8 is 0xFFF8 and becomes F8 FF.
        bytes.append(static_cast<char>(s & 0xFF));
        bytes.append(static_cast<char>((s >> 8) & 0xFF));
    }
    return bytes;
}

// Three samples with a negative one among them, which is enough to show the sign, the scaling and
// the first times. Fields not set here keep the defaults of OwfImage, which is where the serial
// number and the test type in the expected JSON come from.
tools::OwfImage owf(float period, float unitsPerCount, std::string units) {
    tools::OwfImage image;
    image.secondsPerSample = period;
    image.unitsPerCount = unitsPerCount;
    image.units = std::move(units);
    image.maxData = 100;
    image.samples = {1, -2, 3};
    return image;
}

// Both texts are complete, so a change to a key, to the order of the keys or to a single digit
// fails the test.
struct ExportCase {
    const char* what;
    const char* file;
    QByteArray bytes;
    std::string csv;
    std::string json; // "FILE" stands for the path
};

TEST(Export, WritesTheWholeTextsOfSmallRecordings) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The run of keys that is the same in every OWF case. It stands between ADCrate and Seconds
    // per sample, because the keys come out in sorted order.
    const std::string owfHeader = R"("Bits":12,"Max Data":100,"Offset":0,)";
    // What has no value is left empty in CSV and is null in JSON: times for a zero period or rate,
    // values for a scale that is not a number. The period 0.001f appears as 0.0010000000474974513,
    // the float widened to double, and its inverse as 999.999952502551. Units are read as Latin-1
    // and written as UTF-8, so B2 becomes C2 B2. In a CSV heading a quote is doubled and a line
    // end becomes a space, while JSON escapes both.
    const std::vector<ExportCase> cases = {
        {"a normal period", "normal.owf", owf(1.0f / 2048, 0.5f, "V").bytes(),
         "index,time_s,counts,value_V\n0,0,1,0.5\n1,0.00048828125,-2,-1\n2,0.0009765625,3,1.5\n",
         R"({"file":"FILE","format":"owf","header":{"ADCrate":2048,)" + owfHeader +
             R"("Seconds per sample":0.00048828125,"Serial Number":"SN-0001","Signature":"WAVEFORM",)"
             R"("Test Type":"A","Units":"V","Units per count":0.5},"sample_rate":2048,)"
             R"("samples":[1,-2,3],"units_per_count":0.5})"},
        {"a zero period", "zero.owf", owf(0.0f, 0.25f, "mV").bytes(),
         "index,time_s,counts,value_mV\n0,,1,0.25\n1,,-2,-0.5\n2,,3,0.75\n",
         R"({"file":"FILE","format":"owf","header":{"ADCrate":2400,)" + owfHeader +
             R"("Seconds per sample":0,"Serial Number":"SN-0001","Signature":"WAVEFORM",)"
             R"("Test Type":"A","Units":"mV","Units per count":0.25},"sample_rate":null,)"
             R"("samples":[1,-2,3],"units_per_count":0.25})"},
        {"units per count not a number", "nan.owf", owf(0.001f, nan, "V").bytes(),
         "index,time_s,counts,value_V\n0,0,1,\n1,0.0010000000474974513,-2,\n"
         "2,0.0020000000949949026,3,\n",
         R"({"file":"FILE","format":"owf","header":{"ADCrate":999.999952502551,)" + owfHeader +
             R"("Seconds per sample":0.0010000000474974513,"Serial Number":"SN-0001",)"
             R"("Signature":"WAVEFORM","Test Type":"A","Units":"V","Units per count":null},)"
             R"("sample_rate":999.999952502551,"samples":[1,-2,3],"units_per_count":null})"},
        {"units with a comma, a quote and Latin-1", "odd.owf",
         owf(1.0f / 2048, 1.0f, "m,\"s\xB2").bytes(),
         "index,time_s,counts,\"value_m,\"\"s\xC2\xB2\"\n0,0,1,1\n1,0.00048828125,-2,-2\n"
         "2,0.0009765625,3,3\n",
         R"({"file":"FILE","format":"owf","header":{"ADCrate":2048,)" + owfHeader +
             R"("Seconds per sample":0.00048828125,"Serial Number":"SN-0001","Signature":"WAVEFORM",)"
             "\"Test Type\":\"A\",\"Units\":\"m,\\\"s\xC2\xB2\",\"Units per count\":1},"
             R"("sample_rate":2048,"samples":[1,-2,3],"units_per_count":1})"},
        {"units with a line end: one header line", "line.owf",
         owf(1.0f / 2048, 1.0f, "a\nb").bytes(),
         "index,time_s,counts,\"value_a b\"\n0,0,1,1\n1,0.00048828125,-2,-2\n2,0.0009765625,3,3\n",
         R"({"file":"FILE","format":"owf","header":{"ADCrate":2048,)" + owfHeader +
             R"("Seconds per sample":0.00048828125,"Serial Number":"SN-0001","Signature":"WAVEFORM",)"
             R"("Test Type":"A","Units":"a\nb","Units per count":1},)"
             R"("sample_rate":2048,"samples":[1,-2,3],"units_per_count":1})"},
        {"a WAV file with rate 0", "rate0.wav", wavWithRate(0, {7, -8}),
         "index,time_s,value\n0,,7\n1,,-8\n",
         R"({"file":"FILE","format":"wav","header":{"Average Bytes Per Second":0,)"
         R"("Bits Per Sample":16,"Channels":1,"Data Block Size":120000,"Data Size":120000,)"
         R"("File Size":120036,"Format Category":1,"ID2 Size":16,"Samples Per Second":0,)"
         R"("Signature":"RIFF","id2":"WAVE","id3":"data"},"sample_rate":null,)"
         R"("samples":[7,-8],"units_per_count":null})"},
    };
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::Scratch dir;
        const QString path = dir.write(c.file, c.bytes);
        ReadState state;
        test::RecordingView view;
        const Recording recording = readRecording(path, state, view);
        ASSERT_TRUE(recording.ok);
        EXPECT_EQ(exporting::csv(recording).toStdString(), c.csv);
        std::string json = c.json + '\n';
        // Replaces the first "FILE" only, which is the value of the leading "file" key; "File
        // Size" does not match, being in mixed case. The path goes in as it is, so it must not
        // contain characters that JSON escapes.
        json.replace(json.find("FILE"), 4, path.toStdString());
        EXPECT_EQ(exporting::json(recording).toStdString(), json);
    }
}

TEST(Export, AnRf64FilesJsonHeaderShowsItsFmtChunkAndSaysItsSizesAreInDs64) {
    // RF64: "RF64", size, "WAVE", then a ds64 chunk where a plain file has its
    // fmt chunk; the 44 bytes hold no canonical header.
    QByteArray file;
    // Appends the low size bytes of value, lowest first. The file is built strictly in order, so
    // each call's place decides which field it fills.
    auto put = [&file](std::uint64_t value, int size) {
        for (int b = 0; b < size; ++b)
            file += static_cast<char>((value >> (8 * b)) & 0xFF);
    };
    const int frames = 3;
    file += "RF64";
    // All ones in a 32-bit size field tells the reader that the real size is in the ds64 chunk.
    put(0xFFFFFFFF, 4);
    file += "WAVEds64";
    // The ds64 body: three 8-byte numbers, for the RIFF size, the data size and the frame count,
    // then a 4-byte length of a table that is empty here: 3 x 8 + 4 = 28.
    put(28, 4);
    put(0, 8); // the RIFF size, set below
    // Two channels of two bytes make 4 bytes a frame, so 12 bytes of data.
    put(frames * 4, 8);
    put(frames, 8);
    put(0, 4);
    file += "fmt ";
    // The fmt body of 16 bytes: PCM, 2 channels, 8000 frames a second, 8000 x 4 = 32000 bytes a
    // second, 4 bytes a frame, 16 bits a sample. These are the numbers that the JSON header has to
    // show.
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(8000, 4);
    put(32000, 4);
    put(4, 2);
    put(16, 2);
    file += "data";
    put(0xFFFFFFFF, 4);
    for (int i = 0; i < frames * 2; ++i)
        put(static_cast<std::uint64_t>(i + 1), 2);
    // The size can be filled in only once the file is complete. It starts at byte 20, after
    // "RF64", its size, "WAVE", "ds64" and the chunk's size, 4 bytes each. It counts all but the
    // first 8 bytes: 92 - 8 = 84.
    for (int b = 0; b < 8; ++b)
        file[20 + b] = static_cast<char>(((file.size() - 8) >> (8 * b)) & 0xFF);
    test::Scratch dir;
    const QString path = dir.write("big.wav", file);
    ReadState state;
    QString why;
    const auto recording = readWhole(path, state, why);
    ASSERT_TRUE(recording) << why.toStdString();
    // Only the header object is compared, because the path and samples are covered elsewhere.
    // QJsonObject keeps its keys sorted, capitals before small letters, so the compact text is
    // predictable.
    const QJsonObject header =
        QJsonDocument::fromJson(exporting::json(*recording)).object()["header"].toObject();
    EXPECT_EQ(QJsonDocument(header).toJson(QJsonDocument::Compact).toStdString(),
              "{\"Average Bytes Per Second\":32000,\"Bits Per Sample\":16,\"Channels\":2,"
              "\"Data Block Size\":\"in ds64\",\"Data Size\":\"in ds64\",\"File Size\":\"in "
              "ds64\",\"Format Category\":1,\"ID2 Size\":16,\"Samples Per Second\":8000,"
              "\"Signature\":\"RF64\",\"id2\":\"WAVE\",\"id3\":\"data\"}");
}

TEST(Export, ReadsBackWithRealParsersAsTheSamplesTaken) {
    test::Scratch dir;
    auto image = test::owfRecording(60000, 60000);
    // The lowest 16-bit value, placed well inside the recording, has to survive both formats.
    image.samples[31234] = -32768;
    image.units = "m/s";
    const QString path = dir.write("full.owf", image.bytes());
    ReadState state;
    test::RecordingView view;
    const Recording recording = readRecording(path, state, view);
    ASSERT_EQ(recording.samples.size(), 60000u);

    const QJsonObject root = QJsonDocument::fromJson(exporting::json(recording)).object();
    const QJsonArray samples = root["samples"].toArray();
    ASSERT_EQ(samples.size(), 60000);
    // ASSERT rather than EXPECT, so that a shift of one sample gives one failure and not tens of
    // thousands.
    for (qsizetype i = 0; i < samples.size(); ++i)
        ASSERT_EQ(samples[i].toInt(), recording.samples[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(root["header"].toObject()["Units"].toString(), "m/s");

    // Python's csv module: the header names and every row's numbers.
    const QString csv = dir.write("full.csv", exporting::csv(recording));
    QProcess python;
    // The comparisons are exact on purpose. The period is 2^-11, so index times period has no
    // rounding, and the scale is 0.001f widened to double. Each printed number must therefore read
    // back as the very same double.
    python.start("python3", {"-c", R"(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))
print(rows[0])
for i, (index, t, counts, value) in enumerate(rows[1:]):
    assert int(index) == i and float(t) == i * 2.0 ** -11, (i, t)
    assert float(value) == int(counts) * 0.0010000000474974513, (i, value)
print(len(rows) - 1, sum(int(r[2]) for r in rows[1:]))
)",
                             csv});
    ASSERT_TRUE(python.waitForFinished(60000));
    // A failed assert in the script writes its traceback here, so an empty error stream means that
    // every row passed.
    EXPECT_EQ(python.readAllStandardError(), "");
    long long sum = 0;
    for (const std::int16_t s : recording.samples.int16())
        sum += s;
    // The heading's names come from the first print. The second gives the number of rows and the
    // sum of the counts column, which the script itself does not compare with the recording.
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()),
              QString("['index', 'time_s', 'counts', 'value_m/s']\n60000 %1\n").arg(sum));
}

TEST(Export, TimesAreWhatToCharsWritesForEveryPeriod) {
    // The time column takes a fast way for periods whose times are short exact
    // decimals; every time must still be std::to_chars's shortest text.
    std::vector<std::int16_t> zeros(60000, 0);
    // Powers of two down to 2^-30, periods such as 1/3 and 0.1f that have no short decimal, and a
    // period above one second. Between them the times appear both as plain decimals and with
    // exponents.
    for (const float period : {1.0f / 2048, 1.0f / 4096, 1.0f / 1000, 1.0f / 2400, 1.0f / 3, 0.5f,
                               0x1p-14f, 0x1p-20f, 3e-7f, 1e-3f, 0.1f, 0x1p-27f, 0x1p-30f, 7.0f}) {
        // Built by hand, without a file: the kind picks the OWF columns and SEC_PER_SAMPLE gives
        // the times. The samples are zeros because only the time column is looked at.
        Recording recording;
        recording.kind = FileKind::Owf;
        recording.ok = true;
        recording.owf.SEC_PER_SAMPLE = period;
        recording.samples = zeros;
        const QList<QByteArray> rows = exporting::csv(recording).split('\n');
        // Splitting at line ends gives the heading, 60000 rows and an empty piece after the last
        // line end.
        ASSERT_EQ(rows.size(), 60002); // the header, the rows, the end
        for (int i = 0; i < 60000; ++i) {
            // The shortest text of a double has at most 24 characters, so 32 always suffice.
            // std::to_chars writes no terminating zero, which is why the text is taken up to the
            // returned end.
            char expected[32];
            // Both factors are widened before they are multiplied; a product in float would be
            // rounded to fewer digits.
            const auto end = std::to_chars(expected, expected + sizeof expected,
                                           static_cast<double>(i) * static_cast<double>(period))
                                 .ptr;
            const QByteArray time = rows[i + 1].split(',')[1];
            ASSERT_EQ(time.toStdString(), std::string(expected, end))
                << "period " << period << ", index " << i;
        }
    }
}

TEST(Export, WavTimesAreTheIndexDividedByTheRate) {
    // One correctly rounded division: 9 / 8000 is 0.001125, not 9 x (1 / 8000).
    std::vector<std::int16_t> zeros(60000, 0);
    // The last two rates do not fit a signed 32-bit integer. Rate 1 gives whole times, while 3 and
    // 7 give decimals that never end.
    for (const std::uint32_t rate : {8000u, 11025u, 16000u, 22050u, 44100u, 48000u, 96000u, 192000u,
                                     1u, 3u, 7u, 1u << 31, 4294967295u}) {
        Recording recording;
        recording.kind = FileKind::Wav;
        recording.ok = true;
        recording.wav.DWSAMPPERSEC = rate;
        recording.samples = zeros;
        const QList<QByteArray> rows = exporting::csv(recording).split('\n');
        ASSERT_EQ(rows.size(), 60002);
        for (int i = 0; i < 60000; ++i) {
            char expected[32];
            // Every index and every 32-bit rate is exact as a double, so the division is the only
            // rounding. Multiplying by 1 / rate would round twice.
            const double exact = static_cast<double>(i) / rate; // IEEE: correctly rounded
            const auto end = std::to_chars(expected, expected + sizeof expected, exact).ptr;
            const QByteArray time = rows[i + 1].split(',')[1];
            ASSERT_EQ(time.toStdString(), std::string(expected, end))
                << "rate " << rate << ", index " << i;
        }
        if (rate == 8000) {
            // Row 0 is the heading, so index 9 is in row 10. A WAV row has three columns, with no
            // separate counts and value.
            EXPECT_EQ(rows[10], "9,0.001125,0");
        }
    }
}

// numpy's view of each .npy file: its dtype and shape, whether numpy.save writes
// the very same bytes for the array it loaded, and the values as float64 in
// "path.raw".
const char* const NPY_CHECK = R"(
import io, sys, numpy as np
for path in sys.argv[1:]:
    a = np.load(path)
    saved = io.BytesIO()
    np.save(saved, a)
    same = saved.getvalue() == open(path, 'rb').read()
    np.ascontiguousarray(a, dtype=np.float64).tofile(path + '.raw')
    print(a.dtype.str, a.shape, same)
)";

bool numpyImports() {
    // Tries the same interpreter that the test runs later. QProcess::execute returns a negative
    // number if the program cannot be started or crashes, so a system without Python also gives
    // false.
    return QProcess::execute("/usr/bin/python3", {"-c", "import numpy"}) == 0;
}

TEST(Export, NpyFilesLoadInNumpyWithTheStoredTypeAndShape) {
    if (!numpyImports())
        GTEST_SKIP() << "numpy cannot be imported by /usr/bin/python3";
    // Three channels of each stored type, the extremes of its range among them.
    struct Case {
        const char* name;
        int bits;
        bool isFloat;
        std::vector<double> values; // a channel's, each channel negated and shifted
        // The type numpy must report. Samples of 8 bits are written as 16-bit integers and those
        // of 24 bits as 32-bit ones.
        const char* descr;
    };
    const std::vector<Case> cases = {
        {"pcm8", 8, false, {-128, 127, 0, -1, 5}, "<i2"},
        {"pcm16", 16, false, {-32768, 32767, 0, -1, 12345}, "<i2"},
        {"pcm24", 24, false, {-8388608, 8388607, 0, -1, 65536}, "<i4"},
        {"pcm32", 32, false, {-2147483648.0, 2147483647, 0, -1, 1 << 20}, "<i4"},
        {"float32", 32, true, {0.1f, -1.0f, 1e-30f, 3.5f, -0.0f}, "<f4"},
        {"float64", 64, true, {0.1, -1, 1e-300, 1.0 / 3, -2.5e300}, "<f8"},
    };
    test::Scratch dir;
    QStringList files;
    std::vector<std::vector<Samples>> expected; // each file's channels
    for (const Case& c : cases) {
        std::vector<std::vector<double>> frames;
        for (const double v : c.values) {
            // The second channel reversed in sign (within range), the third zero.
            const double second = c.isFloat ? -v : std::max(-v - 1, c.values[0]);
            frames.push_back({v, second, 0});
        }
        const QString wav =
            dir.write(QString(c.name) + ".wav", test::wavFile(frames, c.bits, c.isFloat));
        ReadState state;
        QString why;
        const auto recording = readWhole(wav, state, why);
        ASSERT_TRUE(recording) << why.toStdString();
        EXPECT_EQ(exporting::npyDescr(exporting::storedType(*recording)), std::string(c.descr));
        const std::size_t n = recording->samples.size();
        ASSERT_EQ(n, c.values.size());
        std::vector<Samples> channels;
        // Channels are numbered from 1 here, but the vector starts at 0: channels[1] is channel 2.
        for (int ch = 1; ch <= recording->channelCount(); ++ch)
            channels.push_back(recording->channelSamples(ch, 0, n));
        // Works on a copy, because useChannel changes which channel the recording stands for, and
        // the files written after this one need it as it was read.
        Recording second = *recording;
        ASSERT_TRUE(second.useChannel(2));
        // As the requests here use them, the four fields are the first sample, the number of
        // samples, whether to write values instead of stored numbers, and whether to write all
        // channels.
        exporting::NpyRequest one{0, n, false, false};
        QByteArray bytes;
        exporting::writeNpy(second, one, exporting::appendTo(bytes));
        files << dir.write(QString(c.name) + "-2.npy", bytes);
        expected.push_back({channels[1]});
        exporting::NpyRequest all{0, n, false, true};
        // appendTo adds to what is there, so without this the file would begin with the previous
        // array.
        bytes.clear();
        exporting::writeNpy(*recording, all, exporting::appendTo(bytes));
        files << dir.write(QString(c.name) + "-all.npy", bytes);
        expected.push_back(channels);
        // Starts at sample 1 to show that the offset is applied, which is why the expectation
        // drops the first sample. Each case adds its three files in the same order as their
        // expectations, and the check below finds the case as f / 3.
        exporting::NpyRequest values{1, n - 1, true, false};
        files << dir.write(QString(c.name) + "-values.npy",
                           exporting::npy(*recording, {channels[0]}, values));
        expected.push_back({channels[0].subspan(1)});
    }
    // An OWF file: its counts as <i2, its values counts x units per count.
    tools::OwfImage owf = test::owfRecording(70000, 70000);
    owf.samples[3] = -32768;
    owf.unitsPerCount = 0.001f;
    const QString owfPath = dir.write("long.owf", owf.bytes());
    ReadState state;
    QString why;
    const auto recording = readWhole(owfPath, state, why);
    ASSERT_TRUE(recording) << why.toStdString();
    ASSERT_EQ(recording->samples.size(), 70000u);
    files << dir.write("owf.npy",
                       exporting::npy(*recording, {recording->samples}, {0, 70000, false, false}));
    expected.push_back({recording->samples});
    files << dir.write("owf-values.npy",
                       exporting::npy(*recording, {recording->samples}, {0, 70000, true, false}));
    std::vector<double> values;
    // The product is taken in double with the float scale widened first, because the results are
    // compared bit by bit below.
    for (const std::int16_t count : owf.samples)
        values.push_back(count * static_cast<double>(0.001f));
    expected.push_back({Samples::own(values)});

    QProcess python;
    python.start("/usr/bin/python3", QStringList{"-c", NPY_CHECK} + files);
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.readAllStandardError(), "");
    const QStringList lines =
        QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), files.size());
    for (qsizetype f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f].toStdString());
        const auto& channels = expected[static_cast<std::size_t>(f)];
        const std::size_t n = channels[0].size();
        // Matches both the "-values.npy" files of the WAV cases and "owf-values.npy". Values are
        // float64 whatever the stored type.
        const bool valuesFile = files[f].endsWith("values.npy");
        // Six cases of three files take places 0 to 17, so the two OWF files, at 18 and 19, fall
        // past the cases and get their type from the other branches.
        const QString descr = valuesFile ? "<f8"
                              : f / 3 < static_cast<qsizetype>(cases.size())
                                  ? QString(cases[static_cast<std::size_t>(f / 3)].descr)
                                  : "<i2";
        // Python prints a shape of one axis with a trailing comma, as in (5,), and one of two axes
        // as (5, 3), frames first.
        const QString shape = channels.size() == 1
                                  ? QString("(%1,)").arg(n)
                                  : QString("(%1, %2)").arg(n).arg(channels.size());
        // The final True says that numpy.save produces the same file byte for byte, header padding
        // included.
        EXPECT_EQ(lines[f], descr + " " + shape + " True");
        const QByteArray raw = test::readBytes(files[f] + ".raw");
        ASSERT_EQ(static_cast<std::size_t>(raw.size()), n * channels.size() * sizeof(double));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < channels.size(); ++c) {
                double theirs;
                // The raw file holds frame after frame, so channel c of frame i is number i x
                // channels + c. The bytes are copied out because they need not be aligned for a
                // double.
                std::memcpy(&theirs, raw.constData() + (i * channels.size() + c) * sizeof(double),
                            sizeof theirs);
                // Compares bit patterns, since == would accept 0.0 where -0.0 is expected, and
                // both occur among the float values.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(theirs),
                          std::bit_cast<std::uint64_t>(channels[c][i]))
                    << "sample " << i << " channel " << c;
            }
    }
}

TEST(Export, NpyHeadersArePaddedAsNumpyPadsThem) {
    // The whole header a multiple of 64 bytes, the dict as numpy writes it with
    // room for the first axis to grow to 21 digits, a line end last.
    const std::string header = exporting::npyHeader(exporting::NpyType::Int16, {1000});
    const std::string dict = "{'descr': '<i2', 'fortran_order': False, 'shape': (1000,), }";
    ASSERT_EQ(header.size(), 128u);
    // The length is given explicitly because the text contains zero bytes. 0x76 is 118, the 128
    // bytes less the ten before the dict, stored low byte first.
    EXPECT_EQ(header.substr(0, 10), std::string("\x93NUMPY\x01\x00\x76\x00", 10));
    EXPECT_EQ(header.substr(10), dict + std::string(128 - 10 - dict.size() - 1, ' ') + '\n');
    for (const std::vector<std::size_t>& shape :
         std::vector<std::vector<std::size_t>>{{0}, {7, 3}, {123456789012345, 2}, {1}}) {
        const std::string h = exporting::npyHeader(exporting::NpyType::Float64, shape);
        EXPECT_EQ(h.size() % 64, 0u) << h;
        EXPECT_EQ(h.back(), '\n');
        // Goes through unsigned char because a plain char of 0x80 or more may be negative and
        // would spoil the sum when widened.
        EXPECT_EQ(static_cast<std::size_t>(static_cast<unsigned char>(h[8]) |
                                           static_cast<unsigned char>(h[9]) << 8),
                  h.size() - 10);
    }
}

} // namespace

namespace {

using namespace kelvane;

// Three 24-bit channels of 200000 frames, channel c's frame i holding
// c x 1000000 + i, decoded only as asked; notes the longest run asked for.
class CountingSource final : public ChannelSource {
public:
    // Less than 1000000, so the channels' number ranges do not overlap and any sample shows which
    // channel it came from. The largest, 3199999, still fits in 24 bits.
    static constexpr std::size_t FRAMES = 200000;
    int channelCount() const override { return 3; }
    std::size_t frames() const override { return FRAMES; }
    // Makes the samples afresh on each call, so the source never holds a whole channel and the
    // length asked for is the only thing worth recording.
    Samples samples(int channel, std::size_t first, std::size_t count) const override {
        longest = std::max(longest, count);
        std::vector<std::int32_t> out;
        for (std::size_t i = first; i < first + count; ++i)
            out.push_back(channel * 1000000 + static_cast<std::int32_t>(i));
        // Handed over to the Samples rather than viewed by it, since the vector ends with this
        // call.
        return Samples::own(std::move(out));
    }
    // Mutable because samples() is const and still has to note the request.
    mutable std::size_t longest = 0;
};

TEST(Export, AChannelPointedAtIsWrittenABlockAtATimeNeverDecodedWhole) {
    // As export reads a file: its channel pointed at, not taken; each format
    // writes channel 2's samples, asking the file for a block at a time.
    const std::size_t last = CountingSource::FRAMES - 1;
    const struct {
        const char* format;
        std::function<void(const Recording&, const exporting::ByteSink&)> write;
    } cases[] = {
        {"csv", [&](const Recording& r,
                    const exporting::ByteSink& s) { exporting::writeCsv(r, 0, last, false, s); }},
        {"json",
         [&](const Recording& r, const exporting::ByteSink& s) {
             exporting::writeJson(r, 0, last + 1, false, 0, s);
         }},
        {"npy",
         [&](const Recording& r, const exporting::ByteSink& s) {
             // Sets only the count. The default request covers one channel from its start, so the
             // output has to be that of the channel pointed at.
             exporting::NpyRequest request;
             request.count = last + 1;
             exporting::writeNpy(r, request, s);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Kept as the concrete type alongside the recording's own pointer, so that longest can be
        // read after the write. A new source for each format starts again from 0.
        const auto source = std::make_shared<CountingSource>();
        Recording recording;
        recording.name = QStringLiteral("three.wav");
        recording.kind = FileKind::Wav;
        recording.ok = true;
        recording.source = source;
        recording.channel = 0; // none taken
        recording.sampleFormat = QStringLiteral("pcm24");
        recording.sampleBits = 24;
        recording.sampleRate = 48000;
        ASSERT_TRUE(recording.pointAt(2));
        // The source has three channels, so 4 is refused. The refusal must leave the recording
        // pointed at channel 2, since that is what the writers are checked for next.
        EXPECT_FALSE(recording.pointAt(4));
        // Nothing has been decoded yet, so whatever the writer produces has to come from the
        // source.
        EXPECT_EQ(recording.samples.size(), 0u);
        // Channel 2's last sample is 2 x 1000000 + 199999 = 2199999, or 0x2191BF. The text formats
        // show it in digits, and npy ends in its four bytes, lowest first.
        QByteArray out;
        c.write(recording, exporting::appendTo(out));
        // Shows that the source was asked at all; without it the upper limit below would also hold
        // for a writer that read nothing.
        EXPECT_GT(source->longest, 0u);
        EXPECT_LT(source->longest, CountingSource::FRAMES) << "a block at a time";
        // The last sample is channel 2's.
        EXPECT_TRUE(std::string_view(c.format) == "npy"
                        ? out.endsWith(QByteArray("\xBF\x91\x21\x00", 4)) // 2199999
                        : out.contains("2199999"))
            << c.format;
        // 1199999 is the last sample of channel 1, so finding it would mean that the wrong
        // channel, or more than one, was written. This tells for the text formats; for npy the
        // check of the final bytes does that work.
        EXPECT_FALSE(out.contains("1199999")) << c.format;
    }
}

} // namespace
