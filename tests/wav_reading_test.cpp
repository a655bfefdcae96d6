/*
 * Builds WAV files byte by byte, reads them through test::readPath and compares the listed lines,
 * the error messages and the sample buffer with what the bytes should give. wavFile puts a 44-byte
 * header with chosen fields in front of a payload made by samples16 or by hand, so header and
 * payload can disagree on purpose. The last test takes its bytes from conversion::buildWav
 * instead, which ties what is written to what is read back.
 */
#include "conversion/wav_conversion.h"
#include "reading/readers.h"
#include "support/fixtures.h"

#include <cstring>

namespace {

using namespace kelvane;
using test::RecordingView;
using test::Scratch;

// A WAV file: the canonical header with the given fields, then `payload`.
QByteArray wavFile(const char* id, std::uint16_t channels, std::uint16_t bits,
                   const QByteArray& payload, std::uint32_t fmtSize = 16) {
    // Fields not overwritten below keep the values of a header for 8000 samples a second, whatever
    // the channels and bits asked for.
    T_WAV_HEADER h = conversion::wavHeader(8000);
    std::memcpy(h.ID, id, 4);
    h.WCHANNELS = channels;
    h.WBITSPERSAMPLE = bits;
    // Only the declared size changes: no extra bytes follow, so with 18 the payload still starts
    // at byte 44.
    h.DWID2SIZE = fmtSize;
    h.DWDATASIZE = static_cast<std::uint32_t>(payload.size());
    // The file size leaves out its own field and the ID before it: 44 - 8 = 36, so 1000 samples
    // give 36 + 2000 = 2036.
    h.DWFILESIZE = 36 + h.DWDATASIZE;
    const auto head = h.encode();
    return QByteArray(reinterpret_cast<const char*>(head.data()), 44) + payload;
}

// Low byte first: -500 is 0xFE0C and becomes 0C FE. The masks drop the sign bits that promotion to
// int adds.
QByteArray samples16(const std::vector<std::int16_t>& values) {
    QByteArray bytes;
    for (std::int16_t v : values) {
        bytes.append(static_cast<char>(v & 0xFF));
        bytes.append(static_cast<char>((v >> 8) & 0xFF));
    }
    return bytes;
}

using test::Read;

Read readWav(const QString& path) {
    return test::readPath(path);
}

TEST(WavReading, ListsTheHeaderAndEverySampleOfACanonicalFile) {
    Scratch dir;
    const auto values = test::ramp(1000, -500);
    const Read r = readWav(dir.write("tone.Wav", wavFile("RIFF", 1, 16, samples16(values))));
    ASSERT_TRUE(r.ok);
    const std::vector<std::string> head(r.view.lines.begin(), r.view.lines.begin() + 13);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "RIFF", "File Size: 2036", "id2: WAVE", "ID2 Size: 16",
                        "Format Category: 1", "Channels: 1", "Samples Per Second: 8000",
                        "Data Block Size: 2000", "Average Bytes Per Second: 16000",
                        "Bits Per Sample: 16", "id3: data", "Data Size: 2000", ""}));
    EXPECT_EQ(test::valuesOf(test::valueLines(r.view.lines)),
              std::vector<int>(values.begin(), values.end()));
    EXPECT_EQ(r.view.lines.back(), "Data points read: 1000");
    EXPECT_EQ(r.view.convertEnabled, false);
    // The ramp starts at -500 and rises by one, so sample 999 is 499; the entry after it must stay
    // untouched at 0.
    EXPECT_EQ(r.state->DATABUFFER[999], 499);
    EXPECT_EQ(r.state->DATABUFFER[1000], 0);
}

TEST(WavReading, ListsAnyPayloadAs16BitMonoValues) {
    struct Case {
        const char* what;
        std::uint16_t channels;
        std::uint16_t bits;
        std::uint32_t fmtSize;
    };
    // The bytes 01 02 03 04 05 are 0x0201, 0x0403 and a lone byte that is no sample.
    const QByteArray payload("\x01\x02\x03\x04\x05", 5);
    // Channels, bits and chunk size reach the listing, but none of them changes how the payload is
    // cut into pairs of bytes.
    for (const Case c :
         {Case{"stereo", 2, 16, 16}, Case{"8-bit", 1, 8, 16}, Case{"long fmt chunk", 1, 16, 18}}) {
        Scratch dir;
        const Read r =
            readWav(dir.write("x.wav", wavFile("RIFF", c.channels, c.bits, payload, c.fmtSize)));
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.view.lines.at(5), "Channels: " + std::to_string(c.channels)) << c.what;
        EXPECT_EQ(test::valuesOf(test::valueLines(r.view.lines)),
                  (std::vector<int>{0x0201, 0x0403}))
            << c.what;
        EXPECT_EQ(r.view.lines.back(), "Data points read: 2") << c.what;
    }
}

TEST(WavReading, TakesAtMost60000Samples) {
    Scratch dir;
    // Ten samples more than are taken, so the limit and not the end of the file stops the read.
    const Read r =
        readWav(dir.write("big.wav", wavFile("RIFF", 1, 16, samples16(test::ramp(60010)))));
    EXPECT_EQ(r.view.lines.back(), "Data points read: 60000");
}

TEST(WavReading, RefusesAnythingButRiff) {
    Scratch dir;
    const QByteArray good = wavFile("RIFF", 1, 16, samples16({1, 2}));
    // `first` is the one line listed before the refusal. The 43-byte file has the right ID but is
    // one byte short of a header.
    for (const auto& [what, bytes, first] :
         {std::tuple{"RIFX", wavFile("RIFX", 1, 16, samples16({1})), "RIFX"},
          std::tuple{"riff", wavFile("riff", 1, 16, samples16({1})), "riff"},
          std::tuple{"43 bytes", good.left(43), "RIFF"}}) {
        const QString path = dir.write("bad.wav", bytes);
        const Read r = readWav(path);
        EXPECT_FALSE(r.ok) << what;
        EXPECT_EQ(r.view.lines, std::vector<std::string>{first}) << what;
        EXPECT_EQ(r.view.errors, std::vector<QString>{path + " is Wrong File Type"}) << what;
        EXPECT_EQ(r.view.convertEnabled, false) << what;
    }
    const Read missing = readWav(dir.path("none.wav"));
    EXPECT_EQ(missing.view.errors,
              std::vector<QString>{"File: " + dir.path("none.wav") + " Not Found"});
}

TEST(WavReading, ListsAConvertedRecordingBack) {
    std::vector<std::int16_t> samples(conversion::SAMPLES_WRITTEN, 0);
    samples[0] = 3;
    samples[59999] = -2;
    Scratch dir;
    // The last argument multiplies each sample: 3 becomes 12 and -2 becomes -8. Nonzero samples at
    // both ends show that none is lost or shifted.
    const auto image = conversion::buildWav(2048, samples.data(), 4);
    const Read r = readWav(dir.write("back.wav", image.bytes));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.view.lines.at(6), "Samples Per Second: 2048");
    const auto values = test::valuesOf(test::valueLines(r.view.lines));
    ASSERT_EQ(values.size(), 60000u);
    EXPECT_EQ(values.front(), 12);
    EXPECT_EQ(values.back(), -8);
    EXPECT_EQ(r.view.lines.back(), "Data points read: 60000");
}

} // namespace
