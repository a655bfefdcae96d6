/*
 * Exercises the conversion from the inside out: the rate taken from a sample period, the scaling
 * of one sample, the WAV image built from both, and then the platform call that puts bytes on
 * disk. The conversion tests work purely in memory, while the write tests use scratch directories
 * and compare what is left there after success and after failure. The 120044 bytes of a full image
 * also serve as the payload of the writes that must run out of room.
 */
#include "conversion/wav_conversion.h"
#include "platform/files.h"
#include "records/byte_order.h"
#include "support/fixtures.h"

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <limits>

namespace {

using namespace kelvane;
using conversion::sampleRate;

TEST(SampleRate, IsTheRoundedReciprocalOfAValidPeriod) {
    struct Case {
        float period;
        std::optional<std::uint32_t> rate;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The reciprocal is rounded to the nearest integer and must then lie in a valid range: 1 / 0.6
    // is 1.67 and gives 2, while 1 / 3 rounds to 0 and gives no rate. As a float, 2147483647
    // becomes 2^31, so that period is refused, whereas 2^30 still passes.
    for (const Case c :
         {Case{1.0f / 2048, 2048}, Case{1.0f / 1000, 1000}, Case{1.0f / 500, 500},
          Case{1.0f / 2000, 2000}, Case{1.0f / 4000, 4000}, Case{1.0f / 2400, 2400},
          Case{1.0f / 44100, 44100}, Case{1.0f, 1}, Case{0.6f, 2},
          Case{1.0f / 2147483647.0f, std::nullopt}, // 2^-31: one above the limit
          Case{0x1p-30f, 1073741824u}, Case{0.0f, std::nullopt}, Case{-0.0f, std::nullopt},
          Case{-1.0f / 1000, std::nullopt}, Case{std::nanf(""), std::nullopt},
          Case{inf, std::nullopt}, Case{-inf, std::nullopt}, Case{1e-38f, std::nullopt},
          Case{3.0f, std::nullopt}}) {
        // Only the rates are compared, so the NaN period needs no special handling here.
        EXPECT_EQ(sampleRate(c.period), c.rate) << c.period;
    }
}

TEST(Scaling, SaturatesInsteadOfWrappingAndCountsClips) {
    struct Case {
        std::int16_t sample;
        int multiplier;
        std::int16_t written;
        bool clipped;
    };
    // The pairs sit on both sides of the 16-bit limits: 1024 x 32 is 32768, one too many, while
    // -1024 x 32 is -32768 and fits without counting as a clip.
    for (const Case c :
         {Case{1000, 32, 32000, false}, Case{1024, 32, 32767, true}, Case{-600, 64, -32768, true},
          Case{-1024, 32, -32768, false}, Case{-32768, 1, -32768, false},
          Case{32767, 64, 32767, true}, Case{-1, 64, -64, false}, Case{0, 64, 0, false}}) {
        // Starts false for each case, so a clip in one row cannot show up in the next.
        bool clipped = false;
        EXPECT_EQ(conversion::scaleSample(c.sample, c.multiplier, clipped), c.written)
            << c.sample << " x " << c.multiplier;
        EXPECT_EQ(clipped, c.clipped) << c.sample << " x " << c.multiplier;
    }
}

TEST(WavImage, HoldsTheHeaderAnd60000ScaledSamples) {
    // buildWav gets a bare pointer and no length, so the buffer must hold all 60000 samples that
    // the image is expected to contain.
    std::vector<std::int16_t> samples(60000, 0);
    samples[0] = 1000;
    samples[1] = 1024;
    samples[2] = -600;
    samples[498] = -5;
    const auto image = conversion::buildWav(2048, samples.data(), 32);
    // 44 header bytes plus 60000 samples of 2 bytes. This has to stop the test on a mismatch,
    // because the reads below use fixed offsets into the buffer.
    ASSERT_EQ(image.bytes.size(), 120044);
    const auto* b = reinterpret_cast<const std::uint8_t*>(image.bytes.constData());
    EXPECT_EQ(QByteArray(image.bytes.constData(), 4), "RIFF");
    // The RIFF size leaves out its own 8-byte chunk header: 120044 - 8.
    EXPECT_EQ(le::u32(b + 4), 120036u);
    EXPECT_EQ(QByteArray(image.bytes.constData() + 8, 8), "WAVEfmt ");
    EXPECT_EQ(le::u32(b + 16), 16u);
    EXPECT_EQ(le::u16(b + 20), 1);
    EXPECT_EQ(le::u16(b + 22), 1);
    EXPECT_EQ(le::u32(b + 24), 2048u);
    EXPECT_EQ(le::u32(b + 28), 4096u);
    EXPECT_EQ(le::u16(b + 32), 2);
    EXPECT_EQ(le::u16(b + 34), 16);
    EXPECT_EQ(QByteArray(image.bytes.constData() + 36, 4), "data");
    EXPECT_EQ(le::u32(b + 40), 120000u);
    EXPECT_EQ(le::i16(b + 44), 32000);
    EXPECT_EQ(le::i16(b + 46), 32767);
    EXPECT_EQ(le::i16(b + 48), -19200);
    EXPECT_EQ(le::i16(b + 44 + 2 * 498), -160);
    // Sample 498 is the last one set, so silence must follow from 499 to the end.
    for (int i = 499; i < 60000; ++i)
        ASSERT_EQ(le::i16(b + 44 + 2 * i), 0) << i;
    EXPECT_EQ(image.clipped, 1);
    EXPECT_EQ(conversion::writtenLines(image),
              (std::vector<std::string>{"Data points written: 60000", "Samples clipped: 1"}));
    // Takes away the only clipping sample; with a count of zero the clip line is left out
    // altogether.
    samples[1] = 0;
    EXPECT_EQ(conversion::writtenLines(conversion::buildWav(2048, samples.data(), 32)),
              std::vector<std::string>{"Data points written: 60000"});
}

TEST(WholeFileWrite, ReplacesOnlyWhenComplete) {
    test::Scratch dir;
    const QString target = dir.write("out.wav", "old content");
    const auto permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QFile::setPermissions(target, permissions);
    EXPECT_EQ(platform::writeWholeFile(target, QByteArray(1000, 'n')), std::nullopt);
    EXPECT_EQ(test::readBytes(target), QByteArray(1000, 'n'));
    EXPECT_EQ(QFile::permissions(target) & ~QFileDevice::Permissions(0x0F00), permissions)
        << "the old file's permissions stay"; // 0x0F00: the same bits, as seen by this user
    EXPECT_EQ(dir.entries(), QStringList{"out.wav"});

    // A write that runs out of room half-way: the old file stays, no temporary is left.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of killing the
    // test process.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, which lets the process raise it again afterwards.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const auto failure = platform::writeWholeFile(target, QByteArray(120044, 'x'));
    // The limit holds for the whole process, so it is restored before any assertion can leave the
    // test early.
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->reason, "File too large");
    EXPECT_EQ(test::readBytes(target), QByteArray(1000, 'n'));
    EXPECT_EQ(dir.entries(), QStringList{"out.wav"});
}

TEST(WholeFileWrite, ReportsTheSystemsReason) {
    test::Scratch dir;
    EXPECT_EQ(platform::writeWholeFile(dir.path("no/such/dir/x.wav"), "x")->reason,
              "No such file or directory");
    // On Linux, /dev/full can be opened but refuses every write for lack of space, so this reaches
    // the error path after the open.
    EXPECT_EQ(platform::writeWholeFile("/dev/full", QByteArray(120044, 'x'))->reason,
              "No space left on device");
    // A directory already occupies the target's name; only the failure is checked, not its
    // wording.
    QDir().mkpath(dir.path("folder.wav"));
    EXPECT_TRUE(platform::writeWholeFile(dir.path("folder.wav"), "x").has_value());
}

} // namespace
