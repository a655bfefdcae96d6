// Export of recordings as CSV and JSON: whole texts for small fixtures, and the
// files read back by real parsers.
#include "conversion/wav_conversion.h"
#include "export/recording_export.h"
#include "support/fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <charconv>
#include <limits>

namespace {

using namespace kelvane;

QByteArray wavWithRate(std::uint32_t rate, const std::vector<std::int16_t>& samples) {
    T_WAV_HEADER header = conversion::wavHeader(rate);
    header.DWSAMPPERSEC = rate;
    const auto head = header.encode();
    QByteArray bytes(reinterpret_cast<const char*>(head.data()),
                     static_cast<qsizetype>(head.size()));
    for (const std::int16_t s : samples) {
        bytes.append(static_cast<char>(s & 0xFF));
        bytes.append(static_cast<char>((s >> 8) & 0xFF));
    }
    return bytes;
}

tools::OwfImage owf(float period, float unitsPerCount, std::string units) {
    tools::OwfImage image;
    image.secondsPerSample = period;
    image.unitsPerCount = unitsPerCount;
    image.units = std::move(units);
    image.maxData = 100;
    image.samples = {1, -2, 3};
    return image;
}

struct ExportCase {
    const char* what;
    const char* file;
    QByteArray bytes;
    std::string csv;
    std::string json; // "FILE" stands for the path
};

TEST(Export, WritesTheWholeTextsOfSmallRecordings) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string owfHeader = R"("Bits":12,"Max Data":100,"Offset":0,)";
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
        json.replace(json.find("FILE"), 4, path.toStdString());
        EXPECT_EQ(exporting::json(recording).toStdString(), json);
    }
}

TEST(Export, ReadsBackWithRealParsersAsTheSamplesTaken) {
    test::Scratch dir;
    auto image = test::owfRecording(60000, 60000);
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
    for (qsizetype i = 0; i < samples.size(); ++i)
        ASSERT_EQ(samples[i].toInt(), recording.samples[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(root["header"].toObject()["Units"].toString(), "m/s");

    // Python's csv module: the header names and every row's numbers.
    const QString csv = dir.write("full.csv", exporting::csv(recording));
    QProcess python;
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
    EXPECT_EQ(python.readAllStandardError(), "");
    long long sum = 0;
    for (const std::int16_t s : recording.samples.int16())
        sum += s;
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()),
              QString("['index', 'time_s', 'counts', 'value_m/s']\n60000 %1\n").arg(sum));
}

TEST(Export, TimesAreWhatToCharsWritesForEveryPeriod) {
    // The time column takes a fast way for periods whose times are short exact
    // decimals; every time must still be std::to_chars's shortest text.
    std::vector<std::int16_t> zeros(60000, 0);
    for (const float period : {1.0f / 2048, 1.0f / 4096, 1.0f / 1000, 1.0f / 2400, 1.0f / 3, 0.5f,
                               0x1p-14f, 0x1p-20f, 3e-7f, 1e-3f, 0.1f, 0x1p-27f, 0x1p-30f, 7.0f}) {
        Recording recording;
        recording.kind = FileKind::Owf;
        recording.ok = true;
        recording.owf.SEC_PER_SAMPLE = period;
        recording.samples = zeros;
        const QList<QByteArray> rows = exporting::csv(recording).split('\n');
        ASSERT_EQ(rows.size(), 60002); // the header, the rows, the end
        for (int i = 0; i < 60000; ++i) {
            char expected[32];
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
            const double exact = static_cast<double>(i) / rate; // IEEE: correctly rounded
            const auto end = std::to_chars(expected, expected + sizeof expected, exact).ptr;
            const QByteArray time = rows[i + 1].split(',')[1];
            ASSERT_EQ(time.toStdString(), std::string(expected, end))
                << "rate " << rate << ", index " << i;
        }
        if (rate == 8000) {
            EXPECT_EQ(rows[10], "9,0.001125,0");
        }
    }
}

} // namespace
