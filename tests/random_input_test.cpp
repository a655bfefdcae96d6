// Thousands of damaged recordings and WAV files, the same every run: each is
// listed or refused consistently, and converted without wrapping a sample.
#include "conversion/wav_conversion.h"
#include "fuzz/fuzz_input.h"
#include "support/fixtures.h"

#include <random>

namespace {

using namespace kelvane;

// A valid file of a random kind and length, then damaged at random.
std::vector<std::uint8_t> randomInput(std::mt19937& random, bool owf) {
    // Both ends are included and lo must not exceed hi, so callers keep the range non-empty. Each
    // draw moves the shared generator on, so adding or removing one changes the inputs that
    // follow.
    auto pick = [&random](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    QByteArray valid;
    if (owf) {
        auto image = test::owfRecording(pick(-10, 400), pick(0, 450));
        // Two ordinary periods stand beside zero, a negative, a vanishing and a very long one, so
        // even an otherwise undamaged header can carry an odd period.
        const float periods[] = {1.0f / 2048, 0.0f, -1.0f, 1e-30f, 1.0f / 44100, 3.0f};
        image.secondsPerSample = periods[pick(0, 5)];
        for (auto& s : image.samples)
            s = static_cast<std::int16_t>(pick(-32768, 32767));
        valid = image.bytes();
    } else {
        std::vector<std::int16_t> samples(conversion::SAMPLES_WRITTEN, 0);
        // Cutting to at most 1200 bytes can leave part of the 44-byte header or nothing, so a WAV
        // kept by the default case below may still be truncated.
        valid = conversion::buildWav(8000, samples.data(), 1).bytes.left(pick(0, 1200));
    }
    std::vector<std::uint8_t> bytes(valid.begin(), valid.end());
    switch (pick(0, 3)) {
    case 0: // flip some bytes, often in the header
        // XOR with 1 to 255 changes the byte it hits. The empty test is needed because with no
        // bytes the upper bound would be -1, below the lower one.
        for (int n = pick(1, 8); n > 0 && !bytes.empty(); --n)
            bytes[static_cast<std::size_t>(
                pick(0, std::min<int>(70, static_cast<int>(bytes.size()) - 1)))] ^=
                static_cast<std::uint8_t>(pick(1, 255));
        break;
    case 1: // cut anywhere
        bytes.resize(static_cast<std::size_t>(pick(0, static_cast<int>(bytes.size()))));
        break;
    case 2: // random garbage after a valid signature
        // The first 8 bytes of an OWF file or 4 of a WAV survive, so the garbage reaches the code
        // behind the signature check; a shorter file is left alone.
        for (std::size_t i = owf ? 8 : 4; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(pick(0, 255));
        break;
    default: // left valid
        break;
    }
    return bytes;
}

TEST(RandomInput, IsListedOrRefusedConsistentlyConvertedWithoutWrappingAndExported) {
    std::mt19937 random(20261216);
    auto state = std::make_unique<ReadState>();
    for (int i = 0; i < 3000; ++i) {
        const bool owf = i % 3 != 0;
        const auto bytes = randomInput(random, owf);
        const std::string listing = fuzz::checkListing(bytes.data(), bytes.size(), owf, *state);
        ASSERT_EQ(listing, "") << "input " << i;
        // Every third input is a WAV, so of the 300 values of i ending in 1, those like 21 and 51
        // are skipped and 200 are converted.
        if (owf && i % 10 == 1) {
            ASSERT_EQ(fuzz::checkConversion(bytes.data(), bytes.size(), *state), "")
                << "input " << i;
        }
        if (i % 10 == 3) {
            ASSERT_EQ(fuzz::checkExport(bytes.data(), bytes.size(), owf, *state), "")
                << "input " << i;
        }
    }
}

TEST(RandomInput, FuzzFindingsStayFixed) {
    auto state = std::make_unique<ReadState>();
    const QDir findings(QStringLiteral(KELVANE_FIXTURES "/fuzz"));
    for (const QString& name : findings.entryList(QDir::Files)) {
        if (name.endsWith(QLatin1String(".md")))
            continue;
        const QByteArray bytes = test::readBytes(findings.filePath(name));
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        const auto size = static_cast<std::size_t>(bytes.size());
        // Nothing here tells which kind a finding was, so each is read as both; EXPECT lets the
        // remaining checks run after a failure.
        EXPECT_EQ(fuzz::checkListing(data, size, true, *state), "") << name.toStdString();
        EXPECT_EQ(fuzz::checkListing(data, size, false, *state), "") << name.toStdString();
        EXPECT_EQ(fuzz::checkConversion(data, size, *state), "") << name.toStdString();
        EXPECT_EQ(fuzz::checkExport(data, size, true, *state), "") << name.toStdString();
        EXPECT_EQ(fuzz::checkExport(data, size, false, *state), "") << name.toStdString();
    }
}

} // namespace
