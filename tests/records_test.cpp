/*
 * Pins the byte layouts of two file headers. A hand-built 59-byte OWF image is decoded and
 * compared field by field, and the text helpers are tried on short arrays of their own. A
 * filled-in WAV header is encoded to 44 bytes, compared with a literal table, then decoded and
 * encoded again, so a mistake made alike in both directions still shows against the table.
 */
#include "records/owf_header.h"
#include "records/wav_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

std::array<std::uint8_t, 59> owfBytes() {
    std::array<std::uint8_t, 59> b{};
    std::memcpy(b.data(), "WAVEFORM", 8);
    b[8] = 'T';
    // The 21 letters fill offsets 9 to 29 completely, so a reader that looked for a zero would run
    // on into the units.
    std::memcpy(b.data() + 9, "ABCDEFGHIJKLMNOPQRSTU", 21); // no terminator
    std::memcpy(b.data() + 30, "mV", 2);
    // 0.5f = 00 00 00 3F, 1/2048 = 00 00 00 3A
    b[46] = 0x3F;
    b[50] = 0x3A;
    b[51] = 0xF4; // BITS = -12
    b[52] = 0xFF;
    b[53] = 0x34; // OFFSET = 0x1234
    b[54] = 0x12;
    b[55] = b[56] = b[57] = b[58] = 0xFF; // MAX_DATA = -1
    return b;
}

TEST(OwfHeader, DecodesEveryFieldAtItsOffset) {
    const auto b = owfBytes();
    const T_OWF_HEADER h = T_OWF_HEADER::decode(b.data());
    EXPECT_EQ(std::string(h.ID, 8), "WAVEFORM");
    EXPECT_EQ(h.TESTTYPE, 'T');
    EXPECT_EQ(kelvane::fieldText(h.SER_NUM), "ABCDEFGHIJKLMNOPQRSTU");
    EXPECT_EQ(kelvane::fieldText(h.UNITS), "mV");
    // Exact comparison works since 0.5 and 1/2048 are powers of two, which a float holds without
    // rounding.
    EXPECT_EQ(h.UNITS_PER_COUNT, 0.5f);
    EXPECT_EQ(h.SEC_PER_SAMPLE, 1.0f / 2048);
    EXPECT_EQ(h.BITS, -12);
    EXPECT_EQ(h.OFFSET, 0x1234);
    EXPECT_EQ(h.MAX_DATA, -1);
}

TEST(OwfHeader, FieldTextEndsAtTheFirstZeroByteAndReadsLatin1) {
    const char wave[8] = {'W', 'A', 'V', 'E', 0, 'X', 0, 0};
    EXPECT_EQ(kelvane::fieldText(wave), "WAVE");
    const char empty[21] = {0, 'A', 'B'};
    EXPECT_EQ(kelvane::fieldText(empty), "");
    // 0xE9 becomes two UTF-8 bytes: 0xC0 | (0xE9 >> 6) is 0xC3 and 0x80 | (0xE9 & 0x3F) is 0xA9.
    const char latin1[4] = {'c', 'a', static_cast<char>(0xE9), 0};
    EXPECT_EQ(kelvane::fieldText(latin1), "ca\xC3\xA9");
    EXPECT_EQ(kelvane::latin1Char(static_cast<char>(0xB5)), "\xC2\xB5");
}

TEST(WavHeader, EncodesLittleEndianAtTheCanonicalOffsets) {
    T_WAV_HEADER h;
    std::memcpy(h.ID, "RIFF", 4);
    h.DWFILESIZE = 0x01020304;
    std::memcpy(h.ID2, "WAVE", 4);
    std::memcpy(h.FMT, "fmt ", 4);
    h.DWID2SIZE = 16;
    h.WFMTTAG = 1;
    h.WCHANNELS = 2;
    h.DWSAMPPERSEC = 2400;
    // Encoded as given, not derived: 2400 x 4 would be 9600, yet the table expects 4800 (0x12C0)
    // as C0 12.
    h.DWAVGBYTESPERSEC = 4800;
    h.WBLOCKALIGN = 4;
    h.WBITSPERSAMPLE = 16;
    std::memcpy(h.ID3, "data", 4);
    h.DWDATASIZE = 0xA0B0C0D0;
    const auto b = h.encode();
    const std::array<std::uint8_t, 44> expected = {
        'R',  'I',  'F',  'F',  0x04, 0x03, 0x02, 0x01, 'W',  'A',  'V',  'E',  'f',  'm',  't',
        ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x60, 0x09, 0x00, 0x00, 0xC0, 0x12,
        0x00, 0x00, 0x04, 0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(b, expected);

    const T_WAV_HEADER back = T_WAV_HEADER::decode(b.data());
    EXPECT_EQ(back.encode(), expected);
    EXPECT_EQ(back.DWSAMPPERSEC, 2400u);
    EXPECT_EQ(back.WCHANNELS, 2);
    EXPECT_EQ(back.DWDATASIZE, 0xA0B0C0D0u);
}

} // namespace
