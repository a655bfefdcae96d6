// make-fuzz-seeds DIR: writes a small seed corpus of valid files for each fuzz target.
#include "conversion/wav_conversion.h"
#include "platform/files.h"
#include "tools/owf_image.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// Little-endian fields appended to a file.
struct Fields {
    QByteArray bytes;
    Fields& text(const char* t) {
        bytes.append(t);
        return *this;
    }
    // Low byte first, whatever the machine's own byte order: 8000, which is 0x1F40, becomes 40 1F.
    Fields& u16(unsigned v) {
        bytes.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
        return *this;
    }
    Fields& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // The size field counts the body alone; the zero byte added after an odd body is not in it. A
    // body of 5 bytes gives a size of 5 and 14 bytes in all: 4 of id, 4 of size, 5 of body and 1
    // of padding. The id must be four characters long, since text() does not check it.
    Fields& chunk(const char* id, const QByteArray& body) {
        text(id).u32(static_cast<std::uint32_t>(body.size())).bytes.append(body);
        if (body.size() % 2 != 0)
            bytes.append('\0');
        return *this;
    }
};

// A WAV file of a layout other than the canonical one, for the layout reader.
struct LayoutSeed {
    const char* name;
    bool isFloat;
    bool extensible;
    std::uint16_t channels;
    std::uint16_t bits;
    bool list;      // a LIST chunk of odd size before fmt
    bool rf64;      // RF64 with its ds64 chunk
    bool dataFirst; // data before fmt

    QByteArray bytes() const {
        // The bytes of one frame, all channels together: 2 channels of 24 bits give 6, so 40
        // frames make 240 bytes of data.
        const unsigned align = channels * bits / 8u;
        const unsigned frames = 40;
        QByteArray data;
        // The product wraps modulo 2^32 and its top byte looks scattered, yet is the same at every
        // run.
        for (unsigned i = 0; i < frames * align; ++i)
            data.append(char((i * 2654435761u) >> 24));
        const unsigned tag = isFloat ? 3 : 1;
        Fields fmt;
        fmt.u16(extensible ? 0xFFFE : tag).u16(channels).u32(8000).u32(8000 * align).u16(align);
        fmt.u16(bits);
        // The 22 counts the bytes that follow it: 2 of valid bits, 4 of channel mask and 16 of
        // GUID. They take the fmt body from 16 bytes to 40.
        if (extensible) // the sub-format GUID: the tag, then the standard tail
            fmt.u16(22).u16(bits).u32(0).u16(tag).u16(0).bytes.append(
                QByteArray::fromHex("00001000800000aa00389b71"));
        Fields file;
        file.text(rf64 ? "RF64" : "RIFF").u32(0).text("WAVE");
        // The 28 is the size of the fields after it: three 64-bit numbers, each written low word
        // first, and a 32-bit table count.
        if (rf64) // RIFF size, data size, sample count (64-bit), no table
            file.text("ds64")
                .u32(28)
                .u32(0)
                .u32(0)
                .u32(data.size())
                .u32(0)
                .u32(frames)
                .u32(0)
                .u32(0);
        if (list)
            file.chunk("LIST", "INFOx");
        auto putData = [&] {
            file.text("data").u32(rf64 ? 0xFFFFFFFF : data.size()).bytes.append(data);
        };
        if (dataFirst)
            putData();
        file.chunk("fmt ", fmt.bytes);
        if (!dataFirst)
            putData();
        return file.bytes;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (const char* sub : {"owf", "wav"})
        QDir().mkpath(root + u'/' + QLatin1String(sub));
    struct Seed {
        int maxData;
        int samples;
        float period;
    };
    int n = 0;
    for (const Seed s : {Seed{100, 100, 1.0f / 2048}, Seed{1000, 10, 1.0f / 1000}, Seed{0, 5, 0.0f},
                         Seed{70000, 300, 1.0f / 44100}, Seed{200, 1, -1.0f}}) {
        kelvane::tools::OwfImage owf;
        owf.maxData = s.maxData;
        owf.secondsPerSample = s.period;
        for (int i = 0; i < s.samples; ++i)
            owf.samples.push_back(static_cast<std::int16_t>((i * 2654435761u) >> 16));
        kelvane::platform::writeWholeFile(root + QStringLiteral("/owf/seed%1.owf").arg(n++),
                                          owf.bytes());
    }
    std::vector<std::int16_t> samples(kelvane::conversion::SAMPLES_WRITTEN, 0);
    // A ramp from -2500 to 2400 in steps of 100; the samples after it stay zero.
    for (int i = 0; i < 50; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i * 100 - 2500);
    const auto image = kelvane::conversion::buildWav(8000, samples.data(), 1);
    kelvane::platform::writeWholeFile(root + QStringLiteral("/wav/full.wav"), image.bytes);
    // The header is left as it was, so the sizes it states are still those of full.wav.
    kelvane::platform::writeWholeFile(root + QStringLiteral("/wav/short.wav"),
                                      image.bytes.left(144));
    for (const LayoutSeed& seed :
         {LayoutSeed{"pcm24-ext-stereo", false, true, 2, 24, true, false, false},
          LayoutSeed{"float32-3ch", true, false, 3, 32, true, false, false},
          LayoutSeed{"float32-ext-3ch", true, true, 3, 32, false, false, false},
          LayoutSeed{"float64-rf64", true, false, 1, 64, false, true, false},
          LayoutSeed{"pcm8-data-first", false, false, 1, 8, false, false, true}})
        kelvane::platform::writeWholeFile(root + QStringLiteral("/wav/%1.wav").arg(seed.name),
                                          seed.bytes());
    return 0;
}
