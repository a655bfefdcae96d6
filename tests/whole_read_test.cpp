// Every command but `list` reads a recording whole: WAV files of every common
// layout as other tools make them, OWF files past 60000 samples, long files.
#include "support/cli_runner.h"
#include "support/fixtures.h"
#include "tools/owf_image.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>
#include <cstring>

namespace {

using namespace kelvane;
using test::cli;
using test::Outcome;

// Runs `script` with the Python that has numpy and scipy; nullopt (the test
// then skips) where there is none.
std::optional<QString> python(const QString& script, const QStringList& args = {}) {
    // The first run only imports both modules. A missing interpreter makes waitForFinished fail
    // and a missing module gives a non-zero exit code, so either case returns nullopt before the
    // real script starts on the same QProcess.
    QProcess p;
    p.start(QStringLiteral("python3"),
            QStringList{QStringLiteral("-c"), QStringLiteral("import numpy, scipy.io.wavfile")});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    // With `-c`, whatever follows the script lands in sys.argv from index 1, so args[0] is
    // sys.argv[1] there.
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
    EXPECT_TRUE(p.waitForFinished(120000));
    // Tracebacks and library warnings both go to stderr, so a script that merely warns fails the
    // test too.
    EXPECT_EQ(p.readAllStandardError(), "");
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool haveSox() {
    QProcess p;
    p.start(QStringLiteral("sox"), {QStringLiteral("--version")});
    // waitForFinished is also false when the program could not be started, so an absent sox reads
    // as false rather than as an error.
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Little-endian bytes.
void put(QByteArray& out, std::uint64_t value, int bytes) {
    // Lowest byte first: put(out, 0xFFFE, 2) appends FE, then FF. Bits above the requested width
    // are dropped, which lets a negative sample pass through as its two's complement. `bytes` must
    // not exceed 8, or the shift is undefined.
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>(value >> (8 * i) & 0xFF));
}

// A mono 16-bit file with a WAVE_FORMAT_EXTENSIBLE fmt chunk and a LIST chunk
// before its data.
QByteArray extensible16(const std::vector<std::int16_t>& samples, std::uint32_t rate) {
    QByteArray fmt;
    put(fmt, 0xFFFE, 2);
    put(fmt, 1, 2);
    put(fmt, rate, 4);
    // Bytes per second: one mono frame is 2 bytes.
    put(fmt, rate * 2, 4);
    put(fmt, 2, 2);
    put(fmt, 16, 2);
    // Size of the extension that follows: 2 bytes of valid bits, 4 of channel mask and the 16 of
    // the sub-format below. Together with the 18 bytes up to here the chunk comes to 40.
    put(fmt, 22, 2);
    put(fmt, 16, 2);
    put(fmt, 4, 4); // front centre
    fmt.append(QByteArray::fromHex("0100000000001000800000aa00389b71"));
    QByteArray body = "WAVEfmt ";
    put(body, static_cast<std::uint64_t>(fmt.size()), 4);
    body += fmt;
    body += "LIST";
    // The chunk size counts the 5 real bytes and not the pad byte, although 6 are written. A
    // reader that skips only 5 would look for the data chunk one byte too early.
    put(body, 5, 4);
    // The explicit length keeps the trailing zero, which a plain C string conversion would cut
    // off.
    body += QByteArray("INFOx\0", 6); // odd: padded
    body += "data";
    put(body, 2 * samples.size(), 4);
    for (const std::int16_t s : samples)
        put(body, static_cast<std::uint16_t>(s), 2);
    QByteArray out = "RIFF";
    // The RIFF size covers everything after itself, from "WAVE" on, hence the body alone.
    put(out, static_cast<std::uint64_t>(body.size()), 4);
    return out + body;
}

// A failed run is recorded but does not stop the caller. Output that is no JSON object gives an
// empty one, whose numbers all read as 0.
QJsonObject measured(const QStringList& args) {
    const Outcome run = cli(QStringList{"measure", "--format", "json"} + args);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QJsonDocument::fromJson(run.out.toUtf8()).object();
}

TEST(WholeRead, WavFilesOfEveryLayoutMeasureAsNumpyComputesThem) {
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed";
    test::Scratch dir;
    // `args` stand before the output path, so sox applies them to the file it writes and not to
    // its null input. Half a second at 48000 Hz gives 24000 frames.
    auto sox = [&](const QString& name, const QStringList& args) {
        QProcess p;
        p.start("sox", QStringList{"-n", "-r", "48000"} + args +
                           QStringList{dir.path(name), "synth", "0.5", "sine", "997"});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return dir.path(name);
    };
    std::vector<std::int16_t> ext(4800);
    for (std::size_t i = 0; i < ext.size(); ++i)
        ext[i] =
            static_cast<std::int16_t>(std::lround(14608 * std::sin(2 * M_PI * 997 * i / 48000.0)));
    struct Case {
        QString file;
        double frequency;
    };
    const std::vector<Case> cases = {
        {sox("pcm24.wav", {"-b", "24", "-e", "signed"}), 997},
        {sox("float32.wav", {"-b", "32", "-e", "floating-point"}), 997},
        {sox("pcm32.wav", {"-b", "32", "-e", "signed"}), 997},
        {sox("pcm8.wav", {"-b", "8", "-e", "unsigned"}), 997},
        {sox("stereo.wav", {"-b", "16", "-c", "2"}), 997},
        {dir.write("extensible.wav", extensible16(ext, 48000)), 997},
    };
    // sox's synth is a sine of full scale; the stereo file's channels are alike.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QJsonObject m = measured({c.file});
        // The script brings each layout to the units the comparison expects. Unsigned 8-bit is
        // centred on 0, widened first so that the subtraction cannot wrap; scipy hands 24-bit
        // samples over in the top of an int32, so they are shifted down by 8. True 32-bit files
        // keep their values. fsum avoids accumulated rounding, and repr prints digits that convert
        // back to the same double, so the minimum and maximum can be compared exactly.
        const auto answer = python(R"(
import sys, math, numpy, scipy.io.wavfile
rate, x = scipy.io.wavfile.read(sys.argv[1])
if x.ndim > 1: x = x[:, 0]
if x.dtype == numpy.uint8: x = x.astype(numpy.int64) - 128
elif x.dtype == numpy.int32 and sys.argv[1].endswith('pcm24.wav'): x = x >> 8
v = [float(s) for s in x]
n = len(v)
print(repr(n), repr(float(min(v))), repr(float(max(v))), repr(math.fsum(v) / n),
      repr(math.sqrt(math.fsum(s * s for s in v) / n)))
)",
                                   {c.file});
        if (!answer)
            GTEST_SKIP() << "no numpy and scipy";
        const QStringList want = answer->trimmed().split(' ');
        // Fatal, because the entries are indexed below.
        ASSERT_EQ(want.size(), 5);
        EXPECT_EQ(m["samples"].toDouble(), want[0].toDouble());
        EXPECT_EQ(m["min"].toDouble(), want[1].toDouble());
        EXPECT_EQ(m["max"].toDouble(), want[2].toDouble());
        // Integers exactly; floats to the last bit or one unit of it.
        const double mean = want[3].toDouble(), rms = want[4].toDouble();
        // 2.3e-16 is just over 2^-52, the largest relative step between neighbouring doubles, so
        // one unit in the last place passes. The added 1e-300 keeps the tolerance above zero when
        // the mean is 0.
        EXPECT_NEAR(m["mean"].toDouble(), mean, std::abs(mean) * 2.3e-16 + 1e-300);
        EXPECT_NEAR(m["rms"].toDouble(), rms, rms * 2.3e-16);
        EXPECT_NEAR(m["frequency_hz"].toDouble(), c.frequency, 0.5);
        EXPECT_NEAR(m["duration_s"].toDouble(), want[0].toDouble() / 48000, 1e-12);
    }
}

TEST(WholeRead, AnOwfIsReadAsFarAsItsHeaderAnnouncesAndTheFileHolds) {
    test::Scratch dir;
    struct Case {
        std::int32_t announced;
        int held;
        int read;
    };
    // The smaller of the announced and held counts wins. An announcement of 50 is first raised to
    // 60000, so all 3000 samples held are read.
    for (const Case& c : std::vector<Case>{{100000, 100000, 100000},
                                           {100000, 70000, 70000},
                                           {70000, 100000, 70000},
                                           {50, 3000, 3000}}) { // the listing's clamp: 60000
        SCOPED_TRACE(c.announced);
        tools::OwfImage owf;
        owf.maxData = c.announced;
        owf.samples.resize(static_cast<std::size_t>(c.held));
        for (int i = 0; i < c.held; ++i)
            owf.samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i % 1000);
        owf.samples.back() = 2000; // the last sample held
        const QString file = dir.write("long.owf", owf.bytes());
        const QJsonObject m = measured({file});
        EXPECT_EQ(m["samples"].toInt(), c.read);
        // The ramp peaks at 999, so 2000 turns up only if the very last sample was read. The third
        // case stops at 70000 of 100000 and must miss it.
        EXPECT_EQ(m["max"].toInt(), c.read == c.held ? 2000 : 999);
        const Outcome csv = cli({"export", "-o", "-", file});
        EXPECT_EQ(csv.exitCode, 0) << csv.err.toStdString();
        // One heading line, then a line for each sample.
        EXPECT_EQ(csv.out.count('\n'), c.read + 1);
    }
}

TEST(WholeRead, OnlyTheChannelAskedForIsTakenAndOthersAreDecodedWhenUsed) {
    // Three 24-bit channels: channel c of frame i holds 1000 c + i.
    test::Scratch dir;
    std::vector<std::vector<double>> frames;
    for (int i = 0; i < 10; ++i)
        frames.push_back({1000.0 + i, 2000.0 + i, 3000.0 + i});
    const QString file = dir.write("three.wav", test::wavFile(frames, 24));
    // The expected block, with channels counted from 1 and frames from 0: channel(2, 4, 3) is
    // 2004, 2005, 2006.
    auto channel = [](int c, std::size_t first, std::size_t count) {
        std::vector<std::int32_t> v;
        for (std::size_t i = first; i < first + count; ++i)
            v.push_back(static_cast<std::int32_t>(1000 * c + static_cast<int>(i)));
        return Samples::own(std::move(v));
    };
    struct Case {
        int asked;
        int taken; // 0: none yet
    };
    // Asking for 0, or for 4 of 3 channels, still reads the file: no channel is taken and the
    // samples stay empty, yet the channels can be decoded afterwards.
    for (const Case& c : {Case{1, 1}, Case{3, 3}, Case{0, 0}, Case{4, 0}}) {
        SCOPED_TRACE(c.asked);
        ReadState state;
        QString why;
        auto read = readWhole(file, state, why, ReaderChoice::ByExtension, c.asked);
        ASSERT_TRUE(read) << why.toStdString();
        EXPECT_EQ(read->channel, c.taken);
        EXPECT_EQ(read->channelCount(), 3);
        EXPECT_EQ(read->frames(), 10u);
        EXPECT_EQ(read->samples, c.taken == 0 ? Samples() : channel(c.taken, 0, 10));
        // A block of another channel, without taking it.
        EXPECT_EQ(read->channelSamples(2, 4, 3), channel(2, 4, 3));
        EXPECT_EQ(read->channel, c.taken);
        // Taking a channel later replaces the samples, whichever channel was taken before; a
        // number past the last is refused.
        ASSERT_TRUE(read->useChannel(2));
        EXPECT_EQ(read->samples, channel(2, 0, 10));
        EXPECT_FALSE(read->useChannel(4));
    }
}

TEST(WholeRead, ALongWavIsMeasuredWhole) {
    // Two million samples (41.7 s at 48 kHz): a ramp whose sums are known.
    test::Scratch dir;
    // Exactly 100 periods of the 20000-step ramp, so the mean and the count of peaks come out
    // whole.
    constexpr std::uint32_t N = 2000000;
    QByteArray data;
    data.reserve(2 * N);
    // The subtraction is unsigned and wraps below 10000; the cast to 16 bits brings the negative
    // value back, so i = 0 stores -10000.
    for (std::uint32_t i = 0; i < N; ++i)
        put(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(i % 20000 - 10000)), 2);
    QByteArray out = "RIFF";
    // 36 is 4 for "WAVE", 24 for the fmt chunk with its header and 8 for the data chunk's header.
    put(out, 36 + data.size(), 4);
    out += "WAVEfmt ";
    put(out, 16, 4);
    for (const auto& [v, n] : std::vector<std::pair<std::uint64_t, int>>{
             {1, 2}, {1, 2}, {48000, 4}, {96000, 4}, {2, 2}, {16, 2}})
        put(out, v, n);
    out += "data";
    put(out, static_cast<std::uint64_t>(data.size()), 4);
    const QString file = dir.write("long.wav", out + data);
    const QJsonObject m = measured({file});
    EXPECT_EQ(m["samples"].toInt(), static_cast<int>(N));
    EXPECT_EQ(m["duration_s"].toDouble(), N / 48000.0);
    EXPECT_EQ(m["min"].toInt(), -10000);
    EXPECT_EQ(m["max"].toInt(), 9999);
    EXPECT_EQ(m["mean"].toDouble(), -0.5); // each period of 20000 sums to -10000
    // The ramp touches 9999 once a period, so the 100 rows also show that a sample equal to the
    // threshold counts.
    const Outcome find = cli({"find", "--above", "9999", "--counts", "--format", "csv", file});
    EXPECT_EQ(find.exitCode, 0) << find.err.toStdString();
    EXPECT_EQ(find.out.count('\n'), 1 + 100); // a row a period
}

} // namespace

TEST(WholeRead, AnRf64FileIsReadByEveryCommandAndListedAsNotRiff) {
    // RF64: its sizes 0xFFFFFFFF, the data's size in the ds64 chunk.
    test::Scratch dir;
    const std::vector<std::int16_t> samples = {100, -200, 300, -400, 500, -600, 700};
    QByteArray out = "RF64";
    put(out, 0xFFFFFFFF, 4);
    out += "WAVEds64";
    // 28 is three 8-byte sizes and the 4-byte table length.
    put(out, 28, 4);
    // Left at 0, and the file must still be read: the sample count rests on the data size that
    // follows, 14 bytes for 7 samples.
    put(out, 0, 8);                  // the RIFF size
    put(out, 2 * samples.size(), 8); // the data's size
    put(out, samples.size(), 8);     // frames
    put(out, 0, 4);                  // no table
    out += "fmt ";
    put(out, 16, 4);
    for (const auto& [v, n] : std::vector<std::pair<std::uint64_t, int>>{
             {1, 2}, {1, 2}, {8000, 4}, {16000, 4}, {2, 2}, {16, 2}})
        put(out, v, n);
    out += "data";
    put(out, 0xFFFFFFFF, 4);
    for (const std::int16_t s : samples)
        put(out, static_cast<std::uint16_t>(s), 2);
    const QString file = dir.write("long.wav", out);
    const QJsonObject m = measured({file});
    EXPECT_EQ(m["samples"].toInt(), 7);
    EXPECT_EQ(m["min"].toInt(), -600);
    EXPECT_EQ(m["max"].toInt(), 700);
    const Outcome csv = cli({"export", "-o", "-", file});
    EXPECT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    EXPECT_EQ(csv.out.count('\n'), 1 + 7);
    // The listing keeps to its 44-byte RIFF header.
    const Outcome list = cli({"list", file});
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_TRUE(list.err.contains("Wrong File Type")) << list.err.toStdString();
}
