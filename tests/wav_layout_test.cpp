// WAV files of every common layout, written byte by byte: the chunk walk, the
// decoded samples of every channel, the refusals of broken and hostile headers,
// agreement with scipy and sox, and the mapped file they are read from.
#include "fuzz/wav_reader_check.h"
#include "platform/mapped_file.h"
#include "reading/wav_layout.h"
#include "support/fixtures.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <array>
#include <bit>
#include <cstring>
#include <random>

#include <sys/stat.h>

namespace {

using namespace kelvane;
using test::Scratch;
using wav::SampleType;

using Bytes = std::vector<std::uint8_t>;

// A file written field by field, little-endian.
struct Writer {
    Bytes bytes;
    // Copies exactly four characters and no terminator, so a shorter id needs its spaces written
    // out, as in "fmt ".
    Writer& id(const char* text) {
        bytes.insert(bytes.end(), text, text + 4);
        return *this;
    }
    // Writes the low `size` bytes of `value`, lowest first, and drops the rest: 0x1234 in 2 bytes
    // becomes 34 12. `size` may be at most 8, the width of the value.
    Writer& uint(std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    Writer& u16(std::uint64_t value) { return uint(value, 2); }
    Writer& u32(std::uint64_t value) { return uint(value, 4); }
    Writer& u64(std::uint64_t value) { return uint(value, 8); }
    Writer& raw(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // A chunk, padded to an even length.
    Writer& chunk(const char* name, const Bytes& body) {
        // The size field leaves out the padding byte: a body of 7 is announced as 7 and takes 8
        // bytes after the chunk's header.
        id(name).u32(body.size()).raw(body);
        if (body.size() % 2 != 0)
            bytes.push_back(0);
        return *this;
    }
};

// Overwrites bytes that already exist and never grows the vector, so at + size must not exceed its
// length. It fills in sizes known only once a file is complete, and plants wrong values in
// finished ones.
void put(Bytes& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The value written for channel `c` of frame `f`: the type's extremes first.
double valueAt(SampleType type, unsigned channels, std::uint64_t f, unsigned c) {
    // k is the position of the sample in the interleaved data. In a mono file the two extremes are
    // therefore frames 0 and 1; with more channels they are channels 0 and 1 of the first frame.
    const std::uint64_t k = f * channels + c;
    if (wav::isFloat(type)) {
        const double v = k == 0 ? -1.0 : k == 1 ? 1.0 : static_cast<double>(k) * 0.37 - 2.5;
        // A Float32 value is rounded to float here, so that the expected double is exactly what
        // the file can hold. Float64 gets a tiny extra term that float precision would lose, so
        // decoding through a float would show.
        return type == SampleType::Float32 ? static_cast<double>(static_cast<float>(v))
                                           : v + 1e-12 * static_cast<double>(k);
    }
    const int bits = wav::bitsOf(type);
    // 64-bit arithmetic is needed for 32-bit samples, whose hi - lo + 1 is 2^32.
    const std::int64_t lo = -(std::int64_t{1} << (bits - 1));
    const std::int64_t hi = (std::int64_t{1} << (bits - 1)) - 1;
    if (k < 2)
        return static_cast<double>(k == 0 ? lo : hi);
    // The product scatters the values over the whole range, the same in every run. For 8 bits and
    // k = 2 it is 5308871522, which leaves 98 modulo 256 and gives -128 + 98 = -30.
    return static_cast<double>(
        lo +
        static_cast<std::int64_t>((k * 2654435761u) % static_cast<std::uint64_t>(hi - lo + 1)));
}

void putSample(Bytes& out, SampleType type, double value) {
    Writer w;
    switch (type) {
    case SampleType::Unsigned8:
        // 8-bit WAV samples are unsigned around 128, so -128 is stored as 0 and 127 as 255.
        w.uint(static_cast<std::uint64_t>(static_cast<int>(value) + 128), 1);
        break;
    case SampleType::Float32:
        w.u32(std::bit_cast<std::uint32_t>(static_cast<float>(value)));
        break;
    case SampleType::Float64:
        w.u64(std::bit_cast<std::uint64_t>(value));
        break;
    default:
        // Going through int64 keeps the two's complement pattern, of which the low bytes are
        // written: -1 as a 24-bit sample becomes FF FF FF.
        w.uint(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), wav::bitsOf(type) / 8);
        break;
    }
    out.insert(out.end(), w.bytes.begin(), w.bytes.end());
}

// A filler chunk: its id and the length of its body, without the padding byte.
struct Chunk {
    const char* id;
    std::size_t size;
};

// One WAV file to build; the defaults describe mono 16-bit PCM with a fmt chunk of 16. The cases
// use designated initialisers, which must follow the order of declaration, so moving a member
// breaks them.
struct Case {
    const char* label;
    SampleType type = SampleType::Signed16;
    bool extensible = false;
    std::uint16_t channels = 1;
    int fmtSize = 16; // 16, 18 or more; an extensible format's is at least 40
    // What the data chunk claims as its size: its true length, 0, 0xFFFFFFFF, or four frames more
    // than are there. With any but Exact the data should be read up to the end of the file, so
    // such a case must have no chunks in `after`.
    enum { Exact, Zero, Unbounded, PastEnd } dataSize = Exact;
    bool partialFrame = false;      // a frame's bytes but one after the last frame
    std::vector<Chunk> before = {}; // chunks before fmt
    std::vector<Chunk> after = {};  // chunks after data
    bool dataFirst = false;         // data before fmt
    bool rf64 = false;
    std::uint16_t validBits = 0; // extensible: 0 for the container's bits
    std::uint32_t rate = 8000;
};

// An odd number, so that mono 8-bit data has an odd length and needs padding. The partial spans
// decoded below start at frame 2, so there must be more than two frames.
constexpr unsigned FRAMES = 5;

// A file and what its layout must be.
struct Built {
    Bytes bytes;
    wav::Layout layout;
};

Bytes fmtBody(const Case& c) {
    const int bits = wav::bitsOf(c.type);
    // The bytes of one frame over all channels: 3 channels of 24 bits make 9.
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(c.channels * bits / 8);
    const std::uint16_t tag = wav::isFloat(c.type) ? 3 : 1;
    Writer w;
    w.u16(c.extensible ? 0xFFFE : tag).u16(c.channels).u32(c.rate).u32(c.rate * blockAlign);
    w.u16(blockAlign).u16(bits);
    // The size of the extension, counted after the 16 basic bytes and this field of 2: 22 for a
    // fmt chunk of 40, 28 for one of 46.
    if (c.fmtSize >= 18)
        w.u16(static_cast<unsigned>(c.fmtSize - 18));
    if (c.extensible) {
        // In the extensible form the tag above is only 0xFFFE, and the real format opens the
        // sub-format GUID. Before it come the valid bits, equal to the container's unless the case
        // says otherwise, and a channel mask of 0.
        w.u16(c.validBits != 0 ? c.validBits : bits).u32(0).u16(tag).u16(0);
        w.raw({0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    }
    // Fills a longer fmt chunk with bytes that are not zero, so a parser that read meaning into
    // them would be noticed. An extensible case needs a fmtSize of at least 40, as a smaller one
    // would cut the GUID off here.
    w.bytes.resize(static_cast<std::size_t>(c.fmtSize), 0xEE);
    return w.bytes;
}

// Builds the file and, beside it, the layout that parsing it should give. The expectation comes
// from the case and from the writer's own position, never from the parser under test.
Built build(const Case& c) {
    Built built;
    wav::Layout& l = built.layout;
    l.type = c.type;
    l.formatTag = c.extensible ? 0xFFFE : wav::isFloat(c.type) ? 3 : 1;
    l.channels = c.channels;
    l.sampleRate = c.rate;
    l.blockAlign = static_cast<std::uint16_t>(c.channels * wav::bitsOf(c.type) / 8);
    l.frames = l.framesAnnounced = FRAMES;
    l.rf64 = c.rf64;

    Bytes payload;
    // Frames are the outer loop because WAV interleaves its channels: every channel of frame 0,
    // then every channel of frame 1.
    for (unsigned f = 0; f < FRAMES; ++f)
        for (unsigned ch = 0; ch < c.channels; ++ch)
            putSample(payload, c.type, valueAt(c.type, c.channels, f, ch));
    // One byte short of a frame, so the expected count stays at FRAMES: stereo 24-bit has frames
    // of 6 bytes and gets 5 more, 35 in all.
    if (c.partialFrame)
        payload.insert(payload.end(), l.blockAlign - 1u, 0x5A);
    // Includes the bytes of a partial frame, so an Exact size need not be a multiple of the block
    // align.
    std::uint64_t declared = payload.size();
    if (c.dataSize == Case::Zero)
        declared = 0;
    else if (c.dataSize == Case::Unbounded)
        declared = 0xFFFFFFFF;
    else if (c.dataSize == Case::PastEnd) {
        // For stereo 24-bit this claims 9 * 6 = 54 bytes where 30 exist: 9 frames announced, 5
        // readable, and the layout marked as cut short.
        declared = (FRAMES + 4) * l.blockAlign;
        l.framesAnnounced = FRAMES + 4;
        l.cutShort = true;
    }

    Writer w;
    // The 0 holds the place of the RIFF size, which is written once the whole length is known.
    w.id(c.rf64 ? "RF64" : "RIFF").u32(0).id("WAVE");
    // The 28 bytes are the RIFF size, the data size and the sample count in 8 bytes each, then a
    // table length of 4. This chunk has to come first after WAVE, because its RIFF size is later
    // filled in at the fixed offset 20.
    if (c.rf64)
        w.id("ds64").u32(28).u64(0).u64(declared).u64(FRAMES).u32(0);
    for (const Chunk& chunk : c.before)
        w.chunk(chunk.id, Bytes(chunk.size, 0x11));
    // Shared by both chunk orders. The offset is taken just after the chunk's header, so it counts
    // whatever came before: 44 in a plain file, 20 when the data of a RIFF file comes first.
    auto data = [&] {
        w.id("data").u32(c.rf64 ? 0xFFFFFFFF : declared);
        l.dataOffset = w.bytes.size();
        w.raw(payload);
        // Padding is written only if another chunk follows. Odd data at the very end stays
        // unpadded, so a reader must also accept a file that stops there.
        if (payload.size() % 2 != 0 && (c.dataFirst || !c.after.empty()))
            w.bytes.push_back(0);
    };
    if (c.dataFirst)
        data();
    w.chunk("fmt ", fmtBody(c));
    if (!c.dataFirst)
        data();
    for (const Chunk& chunk : c.after)
        w.chunk(chunk.id, Bytes(chunk.size, 0x22));
    // The RIFF size does not count its own 8-byte header. RF64 puts 0xFFFFFFFF here and the true
    // size into ds64.
    put(w.bytes, 4, c.rf64 ? 0xFFFFFFFF : w.bytes.size() - 8, 4);
    if (c.rf64)
        put(w.bytes, 20, w.bytes.size() - 8, 8);
    built.bytes = std::move(w.bytes);
    return built;
}

// Every type, plain and extensible, mono and in 3 channels, then the chunk
// orders and data sizes that real writers produce.
std::vector<Case> layoutCases() {
    std::vector<Case> cases;
    static const char* const labels[] = {"pcm8",      "pcm16",     "pcm24",       "pcm32",
                                         "float32",   "float64",   "pcm8 ext",    "pcm16 ext",
                                         "pcm24 ext", "pcm32 ext", "float32 ext", "float64 ext"};
    // Makes 2 * 6 * 2 = 24 cases. The number t serves both as a SampleType and as a place in
    // `labels`, so the labels must stay in the order of that enum.
    for (int ext = 0; ext < 2; ++ext)
        for (int t = 0; t < 6; ++t)
            for (std::uint16_t channels : {1, 3}) {
                const auto type = static_cast<SampleType>(t);
                cases.push_back({.label = labels[ext * 6 + t],
                                 .type = type,
                                 .extensible = ext == 1,
                                 .channels = channels,
                                 .fmtSize = ext == 1             ? 40
                                            : wav::isFloat(type) ? 18
                                                                 : 16});
            }
    // Two of these have odd sizes, so a walk that forgot the padding would lose its place. Headers
    // and padding included they take 136 bytes, which puts the data at 12 + 136 + 24 + 8 = 180.
    const std::vector<Chunk> many = {{"LIST", 7},  {"fact", 4}, {"junk", 10}, {"JUNK", 28},
                                     {"bext", 20}, {"PAD ", 6}, {"zz9!", 3}};
    const std::vector<Case> more = {
        {.label = "pcm16 stereo, fmt of 18", .channels = 2, .fmtSize = 18},
        {.label = "pcm16, fmt longer than needed", .fmtSize = 50},
        {.label = "float32 ext, fmt longer than needed",
         .type = SampleType::Float32,
         .extensible = true,
         .channels = 2,
         .fmtSize = 46},
        {.label = "pcm24 ext, 20 valid bits",
         .type = SampleType::Signed24,
         .extensible = true,
         .channels = 2,
         .fmtSize = 40,
         .validBits = 20},
        {.label = "chunks before and after, odd ones padded",
         .type = SampleType::Signed24,
         .channels = 3,
         .before = many,
         .after = {{"LIST", 9}, {"zzzz", 2}}},
        {.label = "pcm8, odd data before fmt", .type = SampleType::Unsigned8, .dataFirst = true},
        {.label = "float64 data before fmt, chunks after",
         .type = SampleType::Float64,
         .channels = 3,
         .fmtSize = 18,
         .after = {{"LIST", 5}},
         .dataFirst = true},
        {.label = "data size 0", .channels = 2, .dataSize = Case::Zero},
        {.label = "data size 0xFFFFFFFF",
         .type = SampleType::Float32,
         .channels = 3,
         .fmtSize = 18,
         .dataSize = Case::Unbounded},
        {.label = "data past the end",
         .type = SampleType::Signed24,
         .channels = 2,
         .dataSize = Case::PastEnd},
        {.label = "a partial final frame",
         .type = SampleType::Signed24,
         .channels = 2,
         .partialFrame = true},
        {.label = "a partial final frame, data to the end",
         .type = SampleType::Signed32,
         .channels = 3,
         .dataSize = Case::Zero,
         .partialFrame = true},
        {.label = "rf64", .type = SampleType::Float64, .channels = 2, .fmtSize = 18, .rf64 = true},
        {.label = "rf64 past the end", .dataSize = Case::PastEnd, .rf64 = true},
        {.label = "rf64 ext with chunks",
         .type = SampleType::Signed24,
         .extensible = true,
         .channels = 3,
         .fmtSize = 40,
         .before = {{"LIST", 7}},
         .after = {{"LIST", 4}},
         .rf64 = true},
        {.label = "sample rate 0", .rate = 0},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

// Turns a layout into one line, so that a single comparison covers these fields and a failure
// prints both sides in full. Plain mono 16-bit gives "pcm16 tag 1 ch 1 rate 8000 align 2 at 44
// frames 5/5".
std::string describe(const wav::Layout& l) {
    return std::string(wav::sampleFormatName(l.type)) + " tag " + std::to_string(l.formatTag) +
           " ch " + std::to_string(l.channels) + " rate " + std::to_string(l.sampleRate) +
           " align " + std::to_string(l.blockAlign) + " at " + std::to_string(l.dataOffset) +
           " frames " + std::to_string(l.frames) + "/" + std::to_string(l.framesAnnounced) +
           (l.cutShort ? " cut short" : "") + (l.rf64 ? " rf64" : "");
}

TEST(WavLayout, ReadsEveryLayoutAndDecodesEveryChannel) {
    for (const Case& c : layoutCases()) {
        SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(c.channels) + " channels");
        const Built built = build(c);
        QString why;
        const auto layout = wav::parseLayout(built.bytes, QStringLiteral("x.wav"), why);
        // Stops the test, since everything below dereferences the layout.
        ASSERT_TRUE(layout) << why.toStdString();
        EXPECT_EQ(describe(*layout), describe(built.layout));
        for (unsigned ch = 0; ch < c.channels; ++ch) {
            std::vector<double> expected;
            for (unsigned f = 0; f < FRAMES; ++f)
                expected.push_back(valueAt(c.type, c.channels, f, ch));
            // Prefilled with -7, so a frame that the decoder skipped does not pass for a decoded
            // zero.
            std::vector<double> values(FRAMES, -7);
            wav::decodeChannel(*layout, built.bytes, ch, 0, FRAMES, values.data());
            EXPECT_EQ(values, expected) << "channel " << ch;
            // A span that starts inside the data.
            std::vector<double> tail(FRAMES - 2, -7);
            // The arguments after the channel are the first frame and the number of frames: here
            // frames 2, 3 and 4, written from the start of the output.
            wav::decodeChannel(*layout, built.bytes, ch, 2, FRAMES - 2, tail.data());
            EXPECT_EQ(tail, std::vector<double>(expected.begin() + 2, expected.end()));
            // Only 8-bit and 16-bit samples can be decoded into int16 without loss, so the other
            // types are not tried with that output.
            if (wav::fitsInt16(c.type)) {
                std::vector<std::int16_t> shorts(FRAMES - 1, -7);
                wav::decodeChannel(*layout, built.bytes, ch, 1, FRAMES - 1, shorts.data());
                EXPECT_EQ(std::vector<double>(shorts.begin(), shorts.end()),
                          std::vector<double>(expected.begin() + 1, expected.end()));
            }
        }
    }
}

TEST(WavLayout, NamesAndSizesOfTheSampleTypes) {
    struct Row {
        SampleType type;
        const char* name;
        int bits;
        bool fits16;
        bool isFloat;
    };
    // Signed32 and Float32 have the same width, so the size alone cannot tell them apart; isFloat
    // has to.
    for (const Row& r : {Row{SampleType::Unsigned8, "pcm8", 8, true, false},
                         Row{SampleType::Signed16, "pcm16", 16, true, false},
                         Row{SampleType::Signed24, "pcm24", 24, false, false},
                         Row{SampleType::Signed32, "pcm32", 32, false, false},
                         Row{SampleType::Float32, "float32", 32, false, true},
                         Row{SampleType::Float64, "float64", 64, false, true}}) {
        EXPECT_STREQ(wav::sampleFormatName(r.type), r.name);
        EXPECT_EQ(wav::bitsOf(r.type), r.bits) << r.name;
        EXPECT_EQ(wav::fitsInt16(r.type), r.fits16) << r.name;
        EXPECT_EQ(wav::isFloat(r.type), r.isFloat) << r.name;
    }
}

// Takes the bytes by value, so each broken file starts from an intact one. The position must lie
// inside the file.
Bytes patched(Bytes bytes, std::size_t at, std::uint64_t value, int size) {
    put(bytes, at, value, size);
    return bytes;
}

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST(WavLayout, RefusesBrokenAndHostileHeadersWithTheReason) {
    // The plain layout: fmt at 12 (tag 20, channels 22, block align 32, bits
    // 34), data at 36. The extensible one: cbSize at 36, the GUID at 44.
    const Bytes plain = build({.label = ""}).bytes;
    const Bytes ext = build({.label = "", .extensible = true, .fmtSize = 40}).bytes;
    // Keeps the form header and fmt, then puts in a junk header that claims 4294967280 bytes,
    // ahead of the real data chunk. The data is present but lies within the claimed body, so the
    // walk must report the junk chunk instead of searching on.
    Bytes hugeBeforeData(plain.begin(), plain.begin() + 36);
    Writer junk;
    junk.id("junk").u32(0xFFFFFFF0).raw(Bytes(plain.begin() + 36, plain.end()));
    hugeBeforeData.insert(hugeBeforeData.end(), junk.bytes.begin(), junk.bytes.end());
    // Joins the 12-byte form header directly to the data chunk, which leaves everything valid but
    // fmt.
    Bytes noFmt(plain.begin(), plain.begin() + 12);
    noFmt.insert(noFmt.end(), plain.begin() + 36, plain.end());

    struct Row {
        const char* label;
        Bytes bytes;
        const char* reason;
    };
    // Most rows change one field of a valid file, and the reason expected also fixes the order of
    // the checks. With 0 or 65535 channels the block align of 2 is wrong as well, yet the channels
    // must be named.
    const std::vector<Row> rows = {
        {"empty", {}, "x.wav: not a WAV file (no RIFF or RF64 WAVE header)"},
        {"RIFX", patched(plain, 3, 'X', 1), "x.wav: not a WAV file (no RIFF or RF64 WAVE header)"},
        {"not WAVE", patched(plain, 8, 'A', 1),
         "x.wav: not a WAV file (no RIFF or RF64 WAVE header)"},
        {"no fmt", noFmt, "x.wav: no fmt chunk"},
        {"no data", cut(plain, 36), "x.wav: no data chunk"},
        {"fmt too short", patched(plain, 16, 14, 4),
         "x.wav: the fmt chunk is too short (14 bytes)"},
        {"truncated fmt", cut(plain, 30), "x.wav: the fmt chunk runs past the end of the file"},
        {"fmt size past the end", patched(plain, 16, 0xFFFFFFF0, 4),
         "x.wav: the fmt chunk runs past the end of the file"},
        {"a huge chunk before data", hugeBeforeData,
         "x.wav: no data chunk (the \"junk\" chunk at byte 36 claims 4294967280 bytes, past the "
         "end of the file)"},
        {"channels 0", patched(plain, 22, 0, 2), "x.wav: the fmt chunk gives 0 channels"},
        {"channels 65535", patched(plain, 22, 65535, 2),
         "x.wav: the fmt chunk gives 65535 channels, more than 1024: a hostile or broken header"},
        {"block align 0", patched(plain, 32, 0, 2),
         "x.wav: the fmt chunk gives a block align of 0"},
        {"block align that lies", patched(plain, 32, 4, 2),
         "x.wav: the fmt chunk gives a block align of 4 bytes, not the 2 of its channels' "
         "samples"},
        {"µ-law", patched(plain, 20, 7, 2), "x.wav: WAV format 0x0007 (µ-law) cannot be read"},
        {"MPEG layer 3", patched(plain, 20, 0x55, 2),
         "x.wav: WAV format 0x0055 (MPEG layer 3) cannot be read"},
        {"unknown tag", patched(plain, 20, 0x1234, 2), "x.wav: WAV format 0x1234 cannot be read"},
        {"12-bit PCM", patched(plain, 34, 12, 2), "x.wav: 12-bit PCM samples cannot be read"},
        {"16-bit float", patched(plain, 20, 3, 2), "x.wav: 16-bit float samples cannot be read"},
        {"extensible µ-law", patched(ext, 44, 7, 2),
         "x.wav: WAV format 0x0007 (µ-law) cannot be read"},
        {"extensible, foreign GUID", patched(ext, 59, 0x72, 1),
         "x.wav: WAV extensible format with an unknown sub-format cannot be read"},
        {"extensible, short extension", patched(ext, 36, 0, 2),
         "x.wav: the fmt chunk's extension is too short for an extensible format (0 bytes)"},
        {"extensible in a fmt of 16", patched(plain, 20, 0xFFFE, 2),
         "x.wav: the fmt chunk is too short for an extensible format (16 bytes)"},
        {"valid bits past the container", patched(ext, 38, 20, 2),
         "x.wav: the fmt chunk gives 20 valid bits in 16-bit samples"},
        {"RF64 without ds64", patched(plain, 0, 0x34364652, 4),
         "x.wav: an RF64 file without a ds64 chunk"},
    };
    for (const Row& r : rows) {
        QString why;
        EXPECT_FALSE(wav::parseLayout(r.bytes, QStringLiteral("x.wav"), why)) << r.label;
        // The reasons hold a µ in UTF-8, so they are decoded as such before the comparison.
        EXPECT_EQ(why, QString::fromUtf8(r.reason)) << r.label;
    }
}

// The cases below that scipy reads too (it does not take odd chunk sizes).
std::vector<Case> scipyCases() {
    // Each label becomes a file name in one folder, so no two may be equal and none may contain a
    // slash.
    return {
        {.label = "pcm8", .type = SampleType::Unsigned8},
        {.label = "pcm16 3ch", .channels = 3},
        {.label = "pcm24 stereo", .type = SampleType::Signed24, .channels = 2},
        {.label = "pcm32 3ch ext",
         .type = SampleType::Signed32,
         .extensible = true,
         .channels = 3,
         .fmtSize = 40},
        {.label = "float32 stereo", .type = SampleType::Float32, .channels = 2, .fmtSize = 18},
        {.label = "float64 ext",
         .type = SampleType::Float64,
         .extensible = true,
         .fmtSize = 40,
         .before = {{"LIST", 8}, {"junk", 12}},
         .after = {{"LIST", 4}}},
        {.label = "pcm24 3ch ext",
         .type = SampleType::Signed24,
         .extensible = true,
         .channels = 3,
         .fmtSize = 40,
         .before = {{"fact", 4}}},
    };
}

// scipy's values of each file ("path:bits") in "path.raw" as float64, frame by
// frame: 8-bit less 128, 24-bit shifted back from its left-justified int32.
const char* const SCIPY_DUMP = R"(
import sys, numpy as np
from scipy.io import wavfile
for arg in sys.argv[1:]:
    path, bits = arg.rsplit(':', 1)
    rate, d = wavfile.read(path)
    if d.ndim == 1:
        d = d[:, None]
    if d.dtype == np.uint8:
        d = d.astype(np.int64) - 128
    elif bits == '24':
        d = d >> 8
    np.ascontiguousarray(d, dtype=np.float64).tofile(path + '.raw')
    print(rate, d.shape[0], d.shape[1])
)";

bool scipyImports() {
    // execute() gives a negative number when the program cannot start or crashes, so a missing
    // interpreter counts as a missing scipy and leads to a skip.
    return QProcess::execute(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral("-c"), QStringLiteral("import scipy.io.wavfile")}) ==
           0;
}

// Runs SCIPY_DUMP over `files`; its lines ("rate frames channels"), or an empty list.
QStringList scipyDump(const QStringList& files) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), QString::fromUtf8(SCIPY_DUMP)} + files);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // The callers check the lines they get before using them.
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Each file prints one line. Dropping empty parts removes the one after the last newline, so
    // the number of lines equals the number of files.
    return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Compares our layout and every channel of `path` with scipy's dump of it.
void expectSameAsScipy(const QString& path, const QString& scipyLine) {
    // Must live as long as its bytes are read: they are used again for every channel below.
    platform::MappedFile file;
    ASSERT_TRUE(file.open(path)) << file.error().toStdString();
    QString why;
    const auto layout = wav::parseLayout(file.bytes(), path, why);
    ASSERT_TRUE(layout) << why.toStdString();
    EXPECT_EQ(scipyLine, QStringLiteral("%1 %2 %3")
                             .arg(layout->sampleRate)
                             .arg(layout->frames)
                             .arg(layout->channels));
    const QByteArray raw = test::readBytes(path + QStringLiteral(".raw"));
    const std::size_t frames = layout->frames;
    // Five frames of 3 channels are 120 bytes of doubles. This also guards the copies below, which
    // would otherwise read past the end of a short dump.
    ASSERT_EQ(static_cast<std::size_t>(raw.size()), frames * layout->channels * sizeof(double));
    std::vector<double> values(frames);
    for (unsigned ch = 0; ch < layout->channels; ++ch) {
        wav::decodeChannel(*layout, file.bytes(), ch, 0, frames, values.data());
        for (std::size_t f = 0; f < frames; ++f) {
            double theirs;
            // The dump is interleaved, so channel ch of frame f is value f * channels + ch. It is
            // copied out because a byte array need not be aligned for a double.
            std::memcpy(&theirs, raw.constData() + (f * layout->channels + ch) * sizeof(double),
                        sizeof(double));
            // Comparing the bits allows no tolerance and also tells -0.0 from 0.0.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(values[f]), std::bit_cast<std::uint64_t>(theirs))
                << "channel " << ch << " frame " << f << ": " << values[f] << " vs " << theirs;
        }
    }
}

TEST(WavLayout, DecodesAsScipyDoes) {
    if (!scipyImports())
        GTEST_SKIP() << "scipy cannot be imported by /usr/bin/python3";
    Scratch dir;
    QStringList files;
    for (const Case& c : scipyCases()) {
        const Bytes bytes = build(c).bytes;
        const QString path = dir.write(QString::fromUtf8(c.label) + QStringLiteral(".wav"),
                                       QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<qsizetype>(bytes.size())));
        // The bits go along because scipy gives both 24-bit and 32-bit samples as int32, and only
        // the former must be shifted back.
        files << path + u':' + QString::number(wav::bitsOf(c.type));
    }
    const QStringList lines = scipyDump(files);
    // Must hold before the loop, which pairs lines and files by position.
    ASSERT_EQ(lines.size(), files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].toStdString());
        // Drops only the last field, the bits, so a path with a colon of its own stays whole; the
        // script splits from the right for the same reason.
        expectSameAsScipy(files[i].section(u':', 0, -2), lines[i]);
    }
}

TEST(WavLayout, DecodesAFileMadeBySoxAsScipyDoes) {
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (sox.isEmpty())
        GTEST_SKIP() << "sox is missing";
    if (!scipyImports())
        GTEST_SKIP() << "scipy cannot be imported by /usr/bin/python3";
    Scratch dir;
    const QString path = dir.path(QStringLiteral("t.wav"));
    // No input file, 48000 Hz, 24 bits, two channels and 0.1 seconds, which makes 4800 frames.
    // Each channel gets a sine of its own, so swapped channels would not compare equal.
    ASSERT_EQ(QProcess::execute(
                  sox, {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                        QStringLiteral("-b"), QStringLiteral("24"), QStringLiteral("-c"),
                        QStringLiteral("2"), path, QStringLiteral("synth"), QStringLiteral("0.1"),
                        QStringLiteral("sine"), QStringLiteral("997"), QStringLiteral("sine"),
                        QStringLiteral("660")}),
              0);
    const QStringList lines = scipyDump({path + QStringLiteral(":24")});
    ASSERT_EQ(lines, QStringList{QStringLiteral("48000 4800 2")});
    expectSameAsScipy(path, lines[0]);
}

// Valid files of many layouts, damaged at random: each is refused with a
// reason or read inside its bounds, the same every run.
TEST(WavLayout, RandomlyDamagedFilesAreRefusedOrReadInsideTheirBounds) {
    // A fixed seed, so the input number printed by a failure leads back to the same bytes.
    std::mt19937 random(20261218);
    // Both ends are included, so callers pass size - 1 wherever the result is an index.
    auto pick = [&random](std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(random);
    };
    std::vector<Bytes> valid;
    for (const Case& c : layoutCases())
        valid.push_back(build(c).bytes);
    // Counts the inputs that still parse. The limits at the end, 400 and 3600 of 4000, require at
    // least about a tenth for either outcome, so damage that became too mild or too heavy would be
    // noticed.
    int read = 0;
    for (int i = 0; i < 4000; ++i) {
        Bytes bytes = valid[pick(0, valid.size() - 1)];
        switch (pick(0, 3)) {
        case 0: // flip some bytes, mostly in the header
            // The XOR value is never 0, so each hit alters its byte, though two hits on one byte
            // can cancel out. The offset stays within the first 91 bytes, or within the file if
            // that is shorter.
            for (std::size_t n = pick(1, 6); n > 0; --n)
                bytes[pick(0, std::min<std::size_t>(bytes.size() - 1, 90))] ^=
                    static_cast<std::uint8_t>(pick(1, 255));
            break;
        case 1: // cut anywhere
            // Both limits can occur: an empty file, and one left as it was.
            bytes.resize(pick(0, bytes.size()));
            break;
        case 2: // a size field set to an extreme
            // Hits aligned four-byte fields from offset 4 on, among them the RIFF size at 4, the
            // fmt size at 16 and the data size at 40 of a plain file. The limit keeps the whole
            // field inside: 54 bytes give 54 / 4 - 1 = 12, so offset 48 at most.
            put(bytes, 4 * pick(1, std::min<std::size_t>(bytes.size() / 4 - 1, 20)),
                std::array<std::uint32_t, 5>{0, 1, 0xFFFFFFFF, 0xFFFFFFFE, 0x80000000}[pick(0, 4)],
                4);
            break;
        default: // garbage after the form type
            // The first 12 bytes stay, so the input is not turned away as no WAV file at all and
            // the chunk walk gets to see the garbage. About a quarter of the rest is replaced.
            for (std::size_t at = 12; at < bytes.size(); ++at)
                if (pick(0, 3) == 0)
                    bytes[at] = static_cast<std::uint8_t>(pick(0, 255));
            break;
        }
        // The check returns an empty text when it has nothing to report. ASSERT stops at the first
        // failing input, and the message names it.
        ASSERT_EQ(fuzz::checkWavReader(bytes.data(), bytes.size()), "") << "input " << i;
        QString why;
        read += wav::parseLayout(bytes, QStringLiteral("x.wav"), why).has_value();
    }
    // Both outcomes are exercised.
    EXPECT_GT(read, 400);
    EXPECT_LT(read, 3600);
    // And what the fuzz targets found, kept as regression cases.
    const QDir findings(QStringLiteral(KELVANE_FIXTURES "/fuzz"));
    for (const QString& name : findings.entryList(QDir::Files)) {
        const QByteArray bytes = test::readBytes(findings.filePath(name));
        EXPECT_EQ(fuzz::checkWavReader(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                       static_cast<std::size_t>(bytes.size())),
                  "")
            << name.toStdString();
    }
}

TEST(MappedFile, MapsAWholeFile) {
    Scratch dir;
    // 100000 is no multiple of a 4096-byte page, so the size reported has to be the file's own and
    // not that of whole pages.
    QByteArray content(100000, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    const QString path = dir.write(QStringLiteral("a.wav"), content);
    platform::MappedFile file;
    ASSERT_TRUE(file.open(path)) << file.error().toStdString();
    ASSERT_EQ(file.bytes().size(), 100000u);
    EXPECT_EQ(std::memcmp(file.bytes().data(), content.constData(), 100000), 0);
    // A second open maps the new file in place of the first.
    ASSERT_TRUE(file.open(dir.write(QStringLiteral("b.wav"), "RIFF")));
    EXPECT_EQ(file.bytes().size(), 4u);
}

// mmap refuses a length of 0, so an empty file needs handling of its own: it opens successfully,
// with no bytes and no error.
TEST(MappedFile, MapsAnEmptyFileToNoBytes) {
    Scratch dir;
    platform::MappedFile file;
    ASSERT_TRUE(file.open(dir.write(QStringLiteral("empty.wav"), {})));
    EXPECT_TRUE(file.bytes().empty());
    EXPECT_EQ(file.error(), QString());
}

TEST(MappedFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
    Scratch dir;
    const QString fifo = dir.path(QStringLiteral("x.wav"));
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so open() must not wait for one.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // A link to an endless device: its name looks like a WAV file, so only the type of what it
    // points to can give it away.
    QFile::link(QStringLiteral("/dev/zero"), dir.path(QStringLiteral("zero.wav")));
    for (const QString& name : {fifo, dir.path(QStringLiteral("zero.wav")), dir.path({})}) {
        QElapsedTimer timer;
        timer.start();
        platform::MappedFile file;
        EXPECT_FALSE(file.open(name)) << name.toStdString();
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_EQ(file.error(), QStringLiteral("not a regular file")) << name.toStdString();
        EXPECT_TRUE(file.bytes().empty());
    }
}

TEST(MappedFile, GivesTheSystemsReasonForAMissingFile) {
    Scratch dir;
    platform::MappedFile file;
    EXPECT_FALSE(file.open(dir.path(QStringLiteral("missing.wav"))));
    // This is the C library's wording for ENOENT, so the error is passed on from the system and
    // not replaced by a general message.
    EXPECT_EQ(file.error(), QStringLiteral("No such file or directory"));
    EXPECT_TRUE(file.bytes().empty());
}

} // namespace
