/*
 * Finds the format and the sample data in the bytes of a WAV file, then decodes one channel at a
 * time from them. parseLayout walks the chunks, has readFormat check the fmt chunk, and returns a
 * Layout, or nullopt with the reason in `why`. The decodeChannel overloads take that Layout with
 * the same file bytes and rely on its checks: they test ranges only by assertion, so a caller must
 * stay within the layout's channels and frames. Nothing is kept between calls, and any block can
 * be decoded on its own.
 */
#include "reading/wav_layout.h"

#include "records/byte_order.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace kelvane::wav {

// The names are those Recording::sampleFormat uses. fullScaleOf tells floats from integers by the
// "float" prefix, so a float type's name must begin with it.
const char* sampleFormatName(SampleType type) {
    switch (type) {
    case SampleType::Unsigned8:
        return "pcm8";
    case SampleType::Signed16:
        return "pcm16";
    case SampleType::Signed24:
        return "pcm24";
    case SampleType::Signed32:
        return "pcm32";
    case SampleType::Float32:
        return "float32";
    case SampleType::Float64:
        return "float64";
    }
    // Reached only by a value outside the enumeration. With no default case above, a compiler can
    // warn when a new type is left out.
    return "";
}

// The width as stored in the file, not as decoded: Unsigned8 gives 8 although its samples are
// decoded into 16 bits or more. Signed32 and Float32 both give 32, so the width alone does not
// identify a type.
int bitsOf(SampleType type) {
    switch (type) {
    case SampleType::Unsigned8:
        return 8;
    case SampleType::Signed16:
        return 16;
    case SampleType::Signed24:
        return 24;
    case SampleType::Signed32:
    case SampleType::Float32:
        return 32;
    case SampleType::Float64:
        return 64;
    }
    return 0;
}

// The types the 16-bit decodeChannel accepts; for the others it asserts, and writes zeros where
// assertions are off.
bool fitsInt16(SampleType type) {
    return type == SampleType::Unsigned8 || type == SampleType::Signed16;
}

bool isFloat(SampleType type) {
    return type == SampleType::Float32 || type == SampleType::Float64;
}

namespace {

constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_FLOAT = 3;
// The real format tag is then in the sub-format GUID further into the fmt chunk.
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
// As a data chunk's size, this means that the 32-bit field does not give the length: an RF64 file
// has it in ds64, and in a RIFF file the data run to the end.
constexpr std::uint32_t SIZE_TO_END = 0xFFFFFFFF;
// More channels than any real recorder writes (they stop at a few hundred).
constexpr unsigned MAX_CHANNELS = 1024;

// The bytes of the file, every read checked against its end. Offsets and sizes
// are 64-bit: a sum of a 32-bit offset and a 32-bit size cannot overflow.
class Bytes {
public:
    // Only the span is held, so the file's bytes must outlive this object.
    explicit Bytes(std::span<const std::uint8_t> file) : file_(file) {}
    std::uint64_t size() const { return file_.size(); }
    bool has(std::uint64_t at, std::uint64_t count) const {
        // Written as a subtraction because `at + count` could wrap: an RF64 data size is a full
        // 64-bit number from the file. The first test keeps the subtraction from going below zero.
        return at <= size() && count <= size() - at;
    }
    // The callers check has() first.
    const std::uint8_t* at(std::uint64_t offset) const {
        return file_.data() + static_cast<std::size_t>(offset);
    }
    // The array of 5 takes a four-letter literal with its terminator, which is not compared. An
    // offset too near the end gives false, so this needs no has() before it.
    bool idIs(std::uint64_t offset, const char (&id)[5]) const {
        return has(offset, 4) && std::memcmp(at(offset), id, 4) == 0;
    }
    // The number readers check nothing themselves; has() must have covered all the bytes they
    // take, 8 of them for u64.
    std::uint16_t u16(std::uint64_t offset) const { return le::u16(at(offset)); }
    std::uint32_t u32(std::uint64_t offset) const { return le::u32(at(offset)); }
    std::uint64_t u64(std::uint64_t offset) const {
        // The low half comes first. The high half is widened before the shift, as shifting a
        // 32-bit value by 32 is undefined.
        return u32(offset) | (std::uint64_t{u32(offset + 4)} << 32);
    }

private:
    std::span<const std::uint8_t> file_;
};

// A chunk id as text: printable ASCII kept, any other byte as '?'.
QString idText(const std::uint8_t* id) {
    QString text;
    for (int i = 0; i < 4; ++i)
        text += id[i] >= 0x20 && id[i] < 0x7F ? QChar(id[i]) : QChar(u'?');
    return text;
}

// The name of a format that cannot be read, where it has a well-known one.
const char16_t* formatName(std::uint16_t tag) {
    switch (tag) {
    case 0x0002:
        return u"ADPCM";
    case 0x0006:
        return u"A-law";
    case 0x0007:
        return u"µ-law";
    case 0x0011:
        return u"IMA ADPCM";
    case 0x0022:
        return u"TrueSpeech";
    case 0x0031:
        return u"GSM 6.10";
    case 0x0050:
        return u"MPEG";
    case 0x0055:
        return u"MPEG layer 3";
    case 0x0092:
        return u"AC-3 over S/PDIF";
    case 0x00FF:
        return u"AAC";
    case 0x0160:
    case 0x0161:
        return u"Windows Media Audio";
    case 0x2000:
        return u"AC-3";
    case 0x2001:
        return u"DTS";
    case 0xF1AC:
        return u"FLAC";
    default:
        // formatRefused then gives the number alone.
        return nullptr;
    }
}

// Tag 0x0055 in x.wav gives "x.wav: WAV format 0x0055 (MPEG layer 3) cannot be read"; the number
// is padded to four hex digits.
QString formatRefused(const QString& name, std::uint16_t tag) {
    QString text = name + QStringLiteral(": WAV format 0x%1").arg(tag, 4, 16, QChar(u'0'));
    if (const char16_t* known = formatName(tag))
        text += QStringLiteral(" (") + QString::fromUtf16(known) + u')';
    return text + QStringLiteral(" cannot be read");
}

// KSDATAFORMAT_SUBTYPE_*: the format tag in the first two bytes, then this.
constexpr std::array<std::uint8_t, 14> GUID_TAIL = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The sample type of a fmt chunk's body at `at`, `size` bytes, all inside the
// file; nullopt with the reason in `why`.
std::optional<Layout> readFormat(const Bytes& bytes, std::uint64_t at, std::uint32_t size,
                                 const QString& name, QString& why) {
    // The caller has made sure of at least 16 bytes, which covers the fields read up to the
    // extensible test. The data offset and the frame counts are left for parseLayout to fill in.
    Layout layout;
    layout.formatTag = bytes.u16(at);
    layout.channels = bytes.u16(at + 2);
    layout.sampleRate = bytes.u32(at + 4);
    layout.blockAlign = bytes.u16(at + 12);
    layout.formatSize = size;
    layout.bytesPerSecond = bytes.u32(at + 8);
    layout.bitsPerSample = bytes.u16(at + 14);
    unsigned bits = bytes.u16(at + 14);
    // `format` becomes the sub-format's tag for an extensible file, while layout.formatTag keeps
    // the tag as stored.
    std::uint16_t format = layout.formatTag;
    if (format == FORMAT_EXTENSIBLE) {
        // The extension's fields end at byte 40, so this must come before any of them is read.
        if (size < 40) {
            why = name + QStringLiteral(": the fmt chunk is too short for an extensible format "
                                        "(%1 bytes)")
                             .arg(size);
            return std::nullopt;
        }
        // The extension's own length: 2 bytes of valid bits, 4 of channel mask and 16 of GUID make
        // 22.
        if (bytes.u16(at + 16) < 22) {
            why = name + QStringLiteral(": the fmt chunk's extension is too short for an "
                                        "extensible format (%1 bytes)")
                             .arg(bytes.u16(at + 16));
            return std::nullopt;
        }
        const unsigned validBits = bytes.u16(at + 18);
        const std::uint8_t* guid = bytes.at(at + 24);
        // Without this tail the GUID's first two bytes are not a format tag and mean nothing here.
        if (!std::equal(GUID_TAIL.begin(), GUID_TAIL.end(), guid + 2)) {
            why = name + QStringLiteral(": WAV extensible format with an unknown sub-format "
                                        "cannot be read");
            return std::nullopt;
        }
        format = le::u16(guid);
        // Valid bits are checked but do not change the type: 20 valid bits in 24-bit samples are
        // decoded as 24-bit values, on the 24-bit scale.
        if (validBits > bits) {
            why = name + QStringLiteral(": the fmt chunk gives %1 valid bits in %2-bit samples")
                             .arg(validBits)
                             .arg(bits);
            return std::nullopt;
        }
    }
    if (format != FORMAT_PCM && format != FORMAT_FLOAT) {
        why = formatRefused(name, format);
        return std::nullopt;
    }
    if (layout.channels == 0) {
        why = name + QStringLiteral(": the fmt chunk gives 0 channels");
        return std::nullopt;
    }
    if (layout.channels > MAX_CHANNELS) {
        why = name + QStringLiteral(": the fmt chunk gives %1 channels, more than %2: a hostile "
                                    "or broken header")
                         .arg(layout.channels)
                         .arg(MAX_CHANNELS);
        return std::nullopt;
    }
    // Width and format choose the type together, since 32 bits can be either integer or float.
    // Widths that do not fill whole bytes, such as 12, are refused, so the division by 8 below is
    // exact.
    if (format == FORMAT_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
        layout.type = bits == 8    ? SampleType::Unsigned8
                      : bits == 16 ? SampleType::Signed16
                      : bits == 24 ? SampleType::Signed24
                                   : SampleType::Signed32;
    } else if (format == FORMAT_FLOAT && (bits == 32 || bits == 64)) {
        layout.type = bits == 32 ? SampleType::Float32 : SampleType::Float64;
    } else {
        why =
            name + QStringLiteral(": %1-bit %2 samples cannot be read")
                       .arg(bits)
                       .arg(format == FORMAT_PCM ? QStringLiteral("PCM") : QStringLiteral("float"));
        return std::nullopt;
    }
    const unsigned container = bits / 8;
    if (layout.blockAlign == 0) {
        why = name + QStringLiteral(": the fmt chunk gives a block align of 0");
        return std::nullopt;
    }
    // Stereo 16-bit samples must give 2 * 2 = 4. forEachSample depends on this equality: it takes
    // block align / channels as the width of one sample. The zero test above only gives that case
    // a clearer message, and parseLayout can divide by the block align because neither test let a
    // zero through.
    if (layout.blockAlign != layout.channels * container) {
        why = name + QStringLiteral(": the fmt chunk gives a block align of %1 bytes, not the %2 "
                                    "of its channels' samples")
                         .arg(layout.blockAlign)
                         .arg(layout.channels * container);
        return std::nullopt;
    }
    return layout;
}

} // namespace

std::optional<Layout> parseLayout(std::span<const std::uint8_t> file, const QString& name,
                                  QString& why) {
    const Bytes bytes(file);
    const bool rf64 = bytes.idIs(0, "RF64");
    // The size field at byte 4 is not consulted; the walk is bounded by the bytes actually
    // present.
    if (!(bytes.idIs(0, "RIFF") || rf64) || !bytes.idIs(8, "WAVE")) {
        why = name + QStringLiteral(": not a WAV file (no RIFF or RF64 WAVE header)");
        return std::nullopt;
    }
    // RF64 gives the data's 64-bit size in the ds64 chunk, the first one.
    std::optional<std::uint64_t> ds64DataSize;
    if (rf64) {
        if (!bytes.idIs(12, "ds64")) {
            why = name + QStringLiteral(": an RF64 file without a ds64 chunk");
            return std::nullopt;
        }
        // The chunk's size field must itself be inside the file before it is read, hence the
        // order. The 24 bytes are three 64-bit numbers from byte 20, the second of which, at 28,
        // is the data size.
        if (!bytes.has(16, 4) || bytes.u32(16) < 24 || !bytes.has(20, 24)) {
            why = name + QStringLiteral(": the ds64 chunk is too short");
            return std::nullopt;
        }
        ds64DataSize = bytes.u64(28);
    }

    std::optional<Layout> format;
    bool haveData = false;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataSize = 0; // in bytes, when announced
    bool dataToEnd = false;
    QString stopped; // why the walk stopped before both chunks were found

    // The first chunk follows the 12 bytes of RIFF id, size and WAVE id. In an RF64 file that is
    // ds64, which is stepped over like any chunk of no interest.
    std::uint64_t at = 12;
    // The walk ends as soon as both chunks are known, so whatever follows them is not looked at.
    // Of several fmt or data chunks, the first of each counts.
    while (!(format && haveData)) {
        // Too few bytes for another chunk header is a normal end of the walk; what is missing is
        // reported after the loop.
        if (!bytes.has(at, 8))
            break;
        const std::uint8_t* id = bytes.at(at);
        const std::uint32_t size = bytes.u32(at + 4);
        const std::uint64_t body = at + 8;
        std::uint64_t length = size; // the body's length, for the step to the next chunk
        if (std::memcmp(id, "fmt ", 4) == 0 && !format) {
            // Both tests come before readFormat, which reads these bytes unchecked.
            if (size < 16) {
                why = name + QStringLiteral(": the fmt chunk is too short (%1 bytes)").arg(size);
                return std::nullopt;
            }
            if (!bytes.has(body, size)) {
                why = name + QStringLiteral(": the fmt chunk runs past the end of the file");
                return std::nullopt;
            }
            format = readFormat(bytes, body, size, name, why);
            if (!format)
                return std::nullopt;
        } else if (std::memcmp(id, "data", 4) == 0 && !haveData) {
            haveData = true;
            dataOffset = body;
            if (rf64 && size == SIZE_TO_END) {
                dataSize = *ds64DataSize;
                // The walk must step by the 64-bit length too, or a fmt chunk after the data would
                // be sought in the wrong place.
                length = dataSize;
            } else if (size == 0 || size == SIZE_TO_END) {
                // No length is announced, so there is no next chunk to step to. If the fmt chunk
                // has not been seen by now, the file is refused for lacking one.
                dataToEnd = true;
            } else {
                dataSize = size;
            }
            // Where the fmt chunk comes after the data, the walk goes on past a
            // data chunk that ends inside the file.
            if (dataToEnd)
                break;
        }
        // Data running past the end are not an error in themselves: with the fmt chunk already
        // found, the layout is built from what is there. Only a chunk that hides the data chunk
        // gets its details into the message.
        if (!bytes.has(body, length)) {
            if (!haveData)
                stopped = QStringLiteral(" (the \"%1\" chunk at byte %2 claims %3 bytes, past the "
                                         "end of the file)")
                              .arg(idText(id))
                              .arg(at)
                              .arg(length);
            break;
        }
        // The sum cannot wrap, because the body was just found to lie inside the file. A 5-byte
        // body at byte 44 puts the next chunk at 50.
        at = body + length + (length & 1); // odd sizes are padded by a byte
    }
    if (!format) {
        why = name + QStringLiteral(": no fmt chunk") + stopped;
        return std::nullopt;
    }
    if (!haveData) {
        why = name + QStringLiteral(": no data chunk") + stopped;
        return std::nullopt;
    }

    Layout layout = *format;
    layout.rf64 = rf64;
    layout.dataOffset = dataOffset;
    // Not negative: the data chunk's 8-byte header was inside the file, so its body starts at the
    // end at the latest.
    const std::uint64_t held = bytes.size() - dataOffset;
    if (dataToEnd) {
        // An incomplete last frame is dropped: 1003 bytes at a block align of 4 give 250 frames.
        layout.frames = held / layout.blockAlign;
        layout.framesAnnounced = layout.frames;
    } else {
        layout.framesAnnounced = dataSize / layout.blockAlign;
        // Compared in bytes, not frames. With 1000 bytes announced, 998 held and a block align of
        // 4, 250 frames are announced and 249 can be read; a file one padding-like byte short is
        // marked as well, even if no whole frame is lost.
        layout.cutShort = dataSize > held;
        layout.frames = std::min(dataSize, held) / layout.blockAlign;
    }
    return layout;
}

namespace {

// Calls `store(i, p)` for each of `count` samples, p pointing at the first byte of
// sample i of the channel.
template <typename Store>
void forEachSample(const Layout& layout, std::span<const std::uint8_t> file, unsigned channel,
                   std::uint64_t first, std::size_t count, Store store) {
    // Channels count from 0 here, while Recording counts them from 1.
    Q_ASSERT(channel < layout.channels);
    Q_ASSERT(first <= layout.frames && count <= layout.frames - first);
    const std::size_t step = layout.blockAlign;
    // For stereo 16-bit data at byte 44, channel 1 from frame 10 starts at 44 + 10 * 4 + 2 = 86;
    // each further sample is one block align on.
    const std::uint8_t* p = file.data() + layout.dataOffset + first * step +
                            std::size_t{channel} * (step / layout.channels);
    for (std::size_t i = 0; i < count; ++i, p += step)
        store(i, p);
}

// The shift left puts the sign bit of the 24 at the top, and the signed shift back spreads it: FF
// FF FF becomes 0xFFFFFF00, then -1.
std::int32_t i24(const std::uint8_t* p) {
    const std::uint32_t v = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    return static_cast<std::int32_t>(v << 8) >> 8;
}

// Built from two halves by value, so the result does not depend on the machine's byte order or on
// p being aligned.
double f64(const std::uint8_t* p) {
    return std::bit_cast<double>(le::u32(p) | (std::uint64_t{le::u32(p + 4)} << 32));
}

} // namespace

void decodeChannel(const Layout& layout, std::span<const std::uint8_t> file, unsigned channel,
                   std::uint64_t first, std::size_t count, std::int16_t* out) {
    switch (layout.type) {
    case SampleType::Unsigned8:
        forEachSample(layout, file, channel, first, count, [out](std::size_t i, const auto* p) {
            // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -128 and 255 becomes
            // 127. They are not scaled up to 16 bits.
            out[i] = static_cast<std::int16_t>(*p - 128);
        });
        return;
    case SampleType::Signed16:
        // One channel's samples lie side by side in the machine's own order, so a single copy
        // does. With more channels they are interleaved and must be picked out.
        if (layout.channels == 1 && std::endian::native == std::endian::little) {
            Q_ASSERT(first <= layout.frames && count <= layout.frames - first);
            // An empty block may come with a null `out`, which memcpy must not be given even for 0
            // bytes.
            if (count != 0)
                std::memcpy(out, file.data() + layout.dataOffset + first * 2, count * 2);
            return;
        }
        forEachSample(layout, file, channel, first, count,
                      [out](std::size_t i, const auto* p) { out[i] = le::i16(p); });
        return;
    default:
        Q_ASSERT(fitsInt16(layout.type));
        // The caller still gets defined values where the assertion is compiled out.
        std::fill_n(out, count, std::int16_t{0});
        return;
    }
}

namespace {

// Any type into `Out`, which must hold it (the caller's choice).
template <typename Out>
void decodeAny(const Layout& layout, std::span<const std::uint8_t> file, unsigned channel,
               std::uint64_t first, std::size_t count, Out* out) {
    // The cast does not check the range, so each public overload limits which types reach this
    // point.
    auto put = [out](std::size_t i, auto value) { out[i] = static_cast<Out>(value); };
    switch (layout.type) {
    case SampleType::Unsigned8:
        forEachSample(layout, file, channel, first, count,
                      [&](std::size_t i, const auto* p) { put(i, *p - 128); });
        return;
    case SampleType::Signed16:
        forEachSample(layout, file, channel, first, count,
                      [&](std::size_t i, const auto* p) { put(i, le::i16(p)); });
        return;
    case SampleType::Signed24:
        forEachSample(layout, file, channel, first, count,
                      [&](std::size_t i, const auto* p) { put(i, i24(p)); });
        return;
    case SampleType::Signed32:
        forEachSample(layout, file, channel, first, count,
                      [&](std::size_t i, const auto* p) { put(i, le::i32(p)); });
        return;
    case SampleType::Float32:
        forEachSample(layout, file, channel, first, count,
                      [&](std::size_t i, const auto* p) { put(i, le::f32(p)); });
        return;
    case SampleType::Float64:
        forEachSample(layout, file, channel, first, count,
                      [&](std::size_t i, const auto* p) { put(i, f64(p)); });
        return;
    }
}

} // namespace

void decodeChannel(const Layout& layout, std::span<const std::uint8_t> file, unsigned channel,
                   std::uint64_t first, std::size_t count, std::int32_t* out) {
    // A float's values, within 1.0 at full scale, would be cut to whole numbers here. All the
    // integer types fit, with 8-bit and 16-bit samples keeping their own scale.
    Q_ASSERT(!isFloat(layout.type));
    decodeAny(layout, file, channel, first, count, out);
}

void decodeChannel(const Layout& layout, std::span<const std::uint8_t> file, unsigned channel,
                   std::uint64_t first, std::size_t count, float* out) {
    // Narrower than the other overloads: a float has 24 bits of precision, so 32-bit integers and
    // doubles would be rounded.
    Q_ASSERT(layout.type == SampleType::Float32);
    decodeAny(layout, file, channel, first, count, out);
}

void decodeChannel(const Layout& layout, std::span<const std::uint8_t> file, unsigned channel,
                   std::uint64_t first, std::size_t count, double* out) {
    // No assertion is needed, since a double holds every value of all six types exactly.
    decodeAny(layout, file, channel, first, count, out);
}

} // namespace kelvane::wav
