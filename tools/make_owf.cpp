// make-owf: writes an OWF recording of a sine sweep, a ramp or silence.
#include "platform/files.h"
#include "tools/owf_image.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <numbers>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Writes an OWF recording.");
    parser.addHelpOption();
    parser.addPositionalArgument("out", "The file to write.");
    parser.addOptions({
        {"rate", "Samples per second (default 4096).", "n", "4096"},
        {"samples", "Number of samples (default 20480).", "n", "20480"},
        {"shape", "sweep, ramp or zero (default sweep).", "shape", "sweep"},
        {"amplitude", "Peak ADC count (default 1000).", "n", "1000"},
        {"serial", "Serial number.", "text", "DEMO-0001"},
    });
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    kelvane::tools::OwfImage owf;
    const double rate = parser.value("rate").toDouble();
    const int count = parser.value("samples").toInt();
    const double amplitude = parser.value("amplitude").toDouble();
    const QString shape = parser.value("shape");
    owf.serialNumber = parser.value("serial").toStdString();
    owf.secondsPerSample = static_cast<float>(1.0 / rate);
    owf.maxData = count;
    owf.samples.resize(static_cast<std::size_t>(count));
    const double seconds = count / rate;
    for (int i = 0; i < count; ++i) {
        const double t = i / rate;
        double v = 0;
        if (shape == "sweep") {
            // Logarithmic sweep from 100 Hz to a quarter of the sample rate.
            const double f0 = 100, f1 = rate / 4, k = std::log(f1 / f0) / seconds;
            v = amplitude * std::sin(2 * std::numbers::pi * f0 * (std::exp(k * t) - 1) / k);
        } else if (shape == "ramp") {
            v = (i % 2001) - 1000;
        }
        owf.samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(v));
    }
    if (auto failure =
            kelvane::platform::writeWholeFile(parser.positionalArguments()[0], owf.bytes())) {
        std::fprintf(stderr, "%s\n", qPrintable(failure->reason));
        return 1;
    }
    return 0;
}
