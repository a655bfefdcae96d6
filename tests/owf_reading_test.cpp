/*
 * Writes byte images of recordings into a scratch directory, reads them back and checks the listed
 * lines, the errors, the Convert flag and the decoded state. Most tests go through readOwf, which
 * hands a path to test::readPath; those that need a state or view prepared beforehand call
 * readFile or READOWF themselves. The fixture's samples count up from 1, so slot i of DATABUFFER
 * should hold i + 1, and a zero just past the last sample shows that nothing more was stored.
 */
#include "reading/readers.h"
#include "support/fixtures.h"

#include <QElapsedTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

namespace {

using namespace kelvane;
using test::owfRecording;
using test::RecordingView;
using test::Scratch;

using test::Read;

// With the default of -1 the read runs to its own end; a positive stopAfter ends it after that
// many samples.
Read readOwf(const QString& path, int stopAfter = -1) {
    return test::readPath(path, stopAfter);
}

TEST(OwfReading, ListsHeaderThenSamples21ToALine) {
    Scratch dir;
    // The first argument is the count announced in the header, the second the number of samples
    // really in the file. The tests below set the two apart on purpose.
    auto owf = owfRecording(100, 100);
    owf.serialNumber = "SN-0001";
    const Read r = readOwf(dir.write("trace.OWF", owf.bytes()));
    ASSERT_TRUE(r.ok);
    // The expected scale is the float nearest to 0.001 shown with ten significant digits, which is
    // why it does not read as a plain 0.001.
    std::vector<std::string> expected = {"WAVEFORM",
                                         "Test Type: A",
                                         "Serial Number: SN-0001",
                                         "Units: V",
                                         "Bits: 12",
                                         "Offset: 0",
                                         "Max Data: 100",
                                         "ADCrate: 2048",
                                         "Units per count: 0.001000000047",
                                         ""};
    // Lines start at 1, 22, 43, 64 and 85. The first four hold 21 values and the last holds the 16
    // from 85 to 100. Each value keeps a space after it, even the last on its line.
    for (int first = 1; first <= 100; first += 21) {
        std::string line;
        for (int v = first; v < first + 21 && v <= 100; ++v)
            line += std::to_string(v) + ' ';
        expected.push_back(line);
    }
    expected.push_back("Data points read: 100");
    EXPECT_EQ(r.view.lines, expected);
    EXPECT_TRUE(r.view.errors.empty());
    EXPECT_EQ(r.view.convertEnabled, true);
    EXPECT_EQ(r.state->MAXDATA, 100);
    EXPECT_EQ(r.state->DATABUFFER[99], 100);
    // The slot after the last sample must still be zero.
    EXPECT_EQ(r.state->DATABUFFER[100], 0);
}

// A count below 100 or above 60000 is replaced by 60000, so 99 becomes the maximum and not 100,
// while 100 and 60000 themselves are kept. The files hold no samples, because only the header
// matters here.
TEST(OwfReading, ClampsTheAnnouncedCount) {
    struct Case {
        std::int32_t field;
        std::int32_t listed;
    };
    for (const Case c : {Case{0, 60000}, Case{-5, 60000}, Case{99, 60000}, Case{70000, 60000},
                         Case{100, 100}, Case{60000, 60000}, Case{60001, 60000}}) {
        Scratch dir;
        const Read r = readOwf(dir.write("c.owf", owfRecording(c.field, 0).bytes()));
        EXPECT_EQ(r.state->MAXDATA, c.listed) << c.field;
        // The header copy must carry the clamped value too, not the one found in the file.
        EXPECT_EQ(r.state->OWF_HDR.MAX_DATA, c.listed) << c.field;
        EXPECT_EQ(r.view.lines.at(6), "Max Data: " + std::to_string(c.listed)) << c.field;
    }
}

TEST(OwfReading, TakesEveryAnnouncedSampleAndNoMore) {
    Scratch dir;
    // Five samples more than announced are on disk, so reading up to the end of the file would
    // give 60005.
    const Read full = readOwf(dir.write("full.owf", owfRecording(60000, 60005).bytes()));
    EXPECT_EQ(full.view.lines.back(), "Data points read: 60000");
    EXPECT_EQ(test::valuesOf(test::valueLines(full.view.lines)).size(), 60000u);
    // 60000 does not fit in 16 bits: the sample is stored as 60000 - 65536 = -5536, and the cast
    // brings the expected value to the same number.
    EXPECT_EQ(full.state->DATABUFFER[59999], static_cast<std::int16_t>(60000));
    EXPECT_EQ(full.state->DATABUFFER[60000], 0);
}

// A file that ends early is still a successful read: what is there is kept, and the list closes
// with both the read and the expected count.
TEST(OwfReading, EndsAtTheEndOfTheFile) {
    struct Case {
        const char* what;
        int announced;
        int present;
        bool loneByte;
    };
    for (const Case c : {Case{"short file", 1000, 10, false}, Case{"header only", 1000, 0, false},
                         Case{"odd length", 100, 3, true}, Case{"lone byte only", 100, 0, true}}) {
        Scratch dir;
        QByteArray bytes = owfRecording(c.announced, c.present).bytes();
        // Half a sample must not count. Three samples and one stray byte still give three values,
        // and since the byte is not zero, storing it would show in the slot checked at the end of
        // the loop.
        if (c.loneByte)
            bytes.append('\x7F');
        const Read r = readOwf(dir.write("s.owf", bytes));
        ASSERT_TRUE(r.ok) << c.what;
        const auto values = test::valuesOf(test::valueLines(r.view.lines));
        const auto expected = test::ramp(c.present, 1);
        // The ramp is copied into a vector of int because vectors of different element types
        // cannot be compared.
        EXPECT_EQ(values, std::vector<int>(expected.begin(), expected.end())) << c.what;
        const auto n = r.view.lines.size();
        EXPECT_EQ(r.view.lines[n - 2], "Data points read: " + std::to_string(c.present)) << c.what;
        EXPECT_EQ(r.view.lines[n - 1], "Data points expected: " + std::to_string(c.announced))
            << c.what;
        EXPECT_EQ(r.state->DATABUFFER[static_cast<std::size_t>(c.present)], 0) << c.what;
    }
}

TEST(OwfReading, RefusesAWrongOrIncompleteHeader) {
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* firstLine;
    };
    auto wave = owfRecording(100, 5);
    // The explicit length keeps the four zero bytes; without it the string would end after "WAVE"
    // and the identifier would be four bytes short.
    wave.id = std::string("WAVE\0\0\0\0", 8);
    auto lower = owfRecording(100, 5);
    lower.id = "waveform";
    // With no samples this is the header alone, which is accepted as a whole, so the shortened
    // copies below fail just for being incomplete.
    const QByteArray full = owfRecording(100, 0).bytes();
    for (const Case& c :
         {Case{"WAVE", wave.bytes(), "WAVE"}, Case{"lower case", lower.bytes(), "waveform"},
          Case{"20 bytes", full.left(20), "WAVEFORM"}, Case{"58 bytes", full.left(58), "WAVEFORM"},
          Case{"empty", QByteArray(), ""}}) {
        Scratch dir;
        const QString path = dir.write("w.owf", c.bytes);
        RecordingView view;
        // Convert starts enabled and the buffer holds a leftover 7, so the checks below prove that
        // a refused read switches the one off and clears the other.
        view.convertEnabled = true;
        auto state = std::make_unique<ReadState>();
        state->DATABUFFER[7] = 7;
        EXPECT_FALSE(readFile(path, *state, view)) << c.what;
        // The identifier is listed before the file is refused, and an empty file therefore gives
        // one empty line.
        EXPECT_EQ(view.lines, std::vector<std::string>{c.firstLine}) << c.what;
        EXPECT_EQ(view.errors, std::vector<QString>{path + " is Wrong File Type"}) << c.what;
        EXPECT_EQ(view.convertEnabled, false) << c.what;
        EXPECT_EQ(state->DATABUFFER[7], 0) << c.what;
    }
}

TEST(OwfReading, EachReadStartsFromAFreshHeader) {
    Scratch dir;
    auto first = owfRecording(100, 0);
    first.serialNumber = "FIRST-SERIAL-NUMBER";
    auto state = std::make_unique<ReadState>();
    RecordingView view;
    readFile(dir.write("a.owf", first.bytes()), *state, view);
    // Twelve bytes cover the 8-byte identifier, one byte of test type and three characters of the
    // serial number, hence "FIR". Had the first header been left in place, the rest of its serial
    // number and its scale would still be there.
    readFile(dir.write("b.owf", first.bytes().left(12)), *state, view);
    EXPECT_EQ(fieldText(state->OWF_HDR.SER_NUM), "FIR");
    EXPECT_EQ(state->OWF_HDR.UNITS_PER_COUNT, 0.0f);
}

TEST(OwfReading, ReportsMissingAndUnopenableFiles) {
    Scratch dir;
    QDir().mkpath(dir.path("folder.owf"));
    // A folder and an empty name are reported in the same words as a missing file, although the
    // folder exists.
    for (const QString& name : {dir.path("missing.owf"), dir.path("folder.owf"), QString()}) {
        const Read r = readOwf(name);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.view.errors, std::vector<QString>{"File: " + name + " Not Found"});
        EXPECT_TRUE(r.view.lines.empty());
        EXPECT_EQ(r.view.convertEnabled, true) << "a missing file leaves Convert alone";
    }

    // Root reads any file whatever its mode; a kernel file that is write-only even
    // for root stands in for an unreadable recording then.
    QString unreadable = dir.write("locked.owf", owfRecording(100, 1).bytes());
    if (geteuid() == 0)
        unreadable = QStringLiteral("/proc/sys/vm/drop_caches");
    else
        QFile::setPermissions(unreadable, QFileDevice::WriteOwner);
    // Trying the open for real decides whether the test can run, since neither the mode nor the
    // user id proves that reading is denied.
    if (QFile probe(unreadable); probe.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no unreadable file can be made here";
    Read r;
    r.view.convertEnabled = true;
    // readFile would refuse this name by its extension before trying to open it, so the reader is
    // called directly.
    r.ok = READOWF(unreadable, *r.state, r.view); // the name has no .owf extension
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.view.errors,
              std::vector<QString>{unreadable + " cannot be opened: Permission denied"});
    // Unlike a missing file, one that exists but cannot be opened switches Convert off.
    EXPECT_EQ(r.view.convertEnabled, false);
}

TEST(OwfReading, RefusesWhatIsNotARegularFileWithoutWaiting) {
    // A FIFO would wait for a writer for ever; /dev/zero would never end.
    Scratch dir;
    const QString fifo = dir.path("x.owf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // The links check that the type of the target decides, not that of the link. The .wav name
    // takes the same check to the other kind of recording.
    QFile::link(fifo, dir.path("to-fifo.owf"));
    QFile::link("/dev/zero", dir.path("zero.owf"));
    QFile::link("/dev/zero", dir.path("zero.wav"));
    for (const QString& name :
         {fifo, dir.path("to-fifo.owf"), dir.path("zero.owf"), dir.path("zero.wav")}) {
        QElapsedTimer timer;
        timer.start();
        const Read r = readOwf(name);
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.view.errors,
                  std::vector<QString>{name + " cannot be opened: not a regular file"});
        EXPECT_TRUE(r.view.lines.empty());
    }
}

TEST(OwfReading, DispatchesOnTheExtension) {
    Scratch dir;
    const QByteArray owf = owfRecording(100, 1).bytes();
    for (const char* name : {"data.owf", "DATA.OWF", "data.Owf"})
        EXPECT_TRUE(readOwf(dir.write(name, owf)).ok) << name;
    // Only the last extension counts, and a name that is nothing but ".owf" has none that is
    // accepted.
    for (const char* name : {"data.owf.bak", "data", ".owf"}) {
        const QString path = dir.write(name, owf);
        const Read r = readOwf(path);
        EXPECT_FALSE(r.ok) << name;
        EXPECT_EQ(r.view.errors, std::vector<QString>{path + " is Wrong File Type"}) << name;
        // Nothing is listed here, whereas a wrong header lists its identifier: the name alone
        // settles it.
        EXPECT_TRUE(r.view.lines.empty()) << name;
    }
}

TEST(OwfReading, ListsTheAdcRateOnlyWithin500To5000) {
    struct Case {
        float period;
        const char* line;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The rate is 1 / period, and 2400 stands in when it falls outside the range. Even 1/5000 and
    // 1/500 do: as floats they give about 5000.0001 and 499.99998, just past either limit. Zero,
    // negative, infinite and NaN periods take the same way out.
    for (const Case c : {Case{1.0f / 2048, "ADCrate: 2048"}, Case{1.0f / 1024, "ADCrate: 1024"},
                         Case{1.0f / 256, "ADCrate: 2400"}, Case{1.0f / 8192, "ADCrate: 2400"},
                         Case{1.0f / 5000, "ADCrate: 2400"}, Case{1.0f / 500, "ADCrate: 2400"},
                         Case{0.0004f, "ADCrate: 2500.00006315531"}, Case{0.0f, "ADCrate: 2400"},
                         Case{-0.001f, "ADCrate: 2400"}, Case{std::nanf(""), "ADCrate: 2400"},
                         Case{inf, "ADCrate: 2400"}, Case{1e-45f, "ADCrate: 2400"}}) {
        Scratch dir;
        auto owf = owfRecording(100, 100);
        owf.secondsPerSample = c.period;
        const Read r = readOwf(dir.write("r.owf", owf.bytes()));
        ASSERT_TRUE(r.ok) << c.period;
        EXPECT_EQ(r.view.lines.at(7), c.line) << c.period;
        EXPECT_EQ(r.view.lines.back(), "Data points read: 100") << "samples follow the rate";
    }
}

TEST(OwfReading, ShowsHeaderTextAsLatin1AndNumbersSigned) {
    Scratch dir;
    auto owf = owfRecording(100, 0);
    // The byte B5 is the micro sign in Latin-1 and is listed as its UTF-8 form, C2 B5.
    owf.testType = '\xB5';
    owf.serialNumber = "123456789012345678901"; // all 21 characters, no terminator
    // The literal is split because "C" is a hex digit and would otherwise be taken into the
    // escape.
    owf.units = "\xB0"
                "C";
    owf.bits = -12;
    owf.offset = -32768;
    owf.unitsPerCount = 0.1f;
    const Read r = readOwf(dir.write("t.owf", owf.bytes()));
    // Skips the identifier and takes the nine lines up to and including the blank one.
    const std::vector<std::string> head(r.view.lines.begin() + 1, r.view.lines.begin() + 10);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "Test Type: \xC2\xB5", "Serial Number: 123456789012345678901",
                        "Units: \xC2\xB0"
                        "C",
                        "Bits: -12", "Offset: -32768", "Max Data: 100", "ADCrate: 2048",
                        "Units per count: 0.1000000015", ""}));
}

TEST(OwfReading, AStopEndsTheLoopAfterTheSampleInProgress) {
    Scratch dir;
    const Read r = readOwf(dir.write("long.owf", owfRecording(60000, 60000).bytes()), 50);
    // A stop is not a failure, and the samples read before it stay in the buffer.
    ASSERT_TRUE(r.ok);
    const auto values = test::valuesOf(test::valueLines(r.view.lines));
    EXPECT_EQ(values.size(), 50u);
    EXPECT_EQ(values.back(), 50);
    EXPECT_EQ(r.view.lines.back(), "Data points read: 50") << "no 'expected' line after a stop";
    EXPECT_EQ(r.state->DATABUFFER[49], 50);
    EXPECT_EQ(r.state->DATABUFFER[50], 0);
}

TEST(OwfReading, ReadsOnlyTheAnnouncedSamplesOfAHugeSparseFile) {
    Scratch dir;
    const QString path = dir.write("sparse.owf", owfRecording(60000, 3).bytes());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Growing the file leaves a hole that reads as zeros, so about two billion bytes take
        // hardly any disk space.
        ASSERT_TRUE(file.resize(2'000'000'000LL)) << "sparse files are needed here";
    }
    const Read r = readOwf(path);
    ASSERT_TRUE(r.ok);
    // Zeros from the hole count as samples: the total is the announced 60000, not the 3 that were
    // written.
    EXPECT_EQ(r.view.lines.back(), "Data points read: 60000");
    EXPECT_EQ(r.state->DATABUFFER[2], 3);
    EXPECT_EQ(r.state->DATABUFFER[3], 0);
}

} // namespace
