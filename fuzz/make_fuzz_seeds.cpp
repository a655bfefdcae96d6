// make-fuzz-seeds DIR: writes a small seed corpus of valid files for each fuzz target.
#include "conversion/wav_conversion.h"
#include "platform/files.h"
#include "tools/owf_image.h"

#include <QCoreApplication>
#include <QDir>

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
    for (int i = 0; i < 50; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i * 100 - 2500);
    const auto image = kelvane::conversion::buildWav(8000, samples.data(), 1);
    kelvane::platform::writeWholeFile(root + QStringLiteral("/wav/full.wav"), image.bytes);
    kelvane::platform::writeWholeFile(root + QStringLiteral("/wav/short.wav"),
                                      image.bytes.left(144));
    return 0;
}
