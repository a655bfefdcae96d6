// make-owf: writes an OWF recording of a known signal: a sine sweep, a ramp,
// silence, a sine, a square or a trapezoid wave, with noise if asked.
#include "platform/files.h"
#include "tools/owf_image.h"
#include "tools/signal_shapes.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Turns command-line options into one recording file. The options fill a Shape, from which
// makeSignal computes the samples, and an OwfImage, whose bytes are written out in a single call.
// The exit code is 0 on success, 1 when writing fails and 2 when the command line is wrong.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Writes an OWF recording.");
    parser.addHelpOption();
    parser.addPositionalArgument("out", "The file to write.");
    parser.addOptions({
        {"rate", "Samples per second (default 4096).", "n", "4096"},
        {"samples", "Number of samples (default 20480).", "n", "20480"},
        {"shape", "sweep, ramp, zero, sine, square or trapezoid (default sweep).", "shape",
         "sweep"},
        {"amplitude", "Peak ADC count (default 1000).", "n", "1000"},
        {"frequency", "sine, square, trapezoid: cycles per second (default 100).", "hz", "100"},
        {"duty", "square, trapezoid: the high part of a cycle (default 0.5).", "fraction", "0.5"},
        {"rise", "trapezoid: seconds from 10 % to 90 % of an edge (default 0).", "seconds", "0"},
        {"noise", "Uniform noise of up to this many counts, seeded (default 0).", "counts", "0"},
        {"seed", "The noise's seed (default 1).", "n", "1"},
        {"serial", "Serial number.", "text", "DEMO-0001"},
        {"units", "Units text (default V).", "text", "V"},
        {"units-per-count", "Units per count (default 0.001).", "x", "0.001"},
    });
    parser.process(app);
    // showHelp ends the process, so the output path read further down exists.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    // These names must match the kinds makeSignal compares against; it would turn an unknown one
    // into silence.
    static const QStringList shapes = {"sweep", "ramp", "zero", "sine", "square", "trapezoid"};
    kelvane::tools::Shape shape;
    shape.kind = parser.value("shape").toStdString();
    shape.amplitude = parser.value("amplitude").toDouble();
    shape.frequency = parser.value("frequency").toDouble();
    shape.duty = parser.value("duty").toDouble();
    shape.rise = parser.value("rise").toDouble();
    shape.noise = parser.value("noise").toDouble();
    shape.seed = parser.value("seed").toUInt();
    const double rate = parser.value("rate").toDouble();
    const int count = parser.value("samples").toInt();
    // Checked before makeSignal divides by the rate. Writing !(rate > 0) also turns away NaN, and
    // text that is no number, which converts to 0. Zero samples are allowed and give a file with
    // only the header.
    if (!shapes.contains(parser.value("shape")) || !(rate > 0) || count < 0 ||
        !(shape.duty > 0 && shape.duty < 1) || shape.rise < 0 || shape.noise < 0) {
        std::fprintf(stderr, "make-owf: an option's value is out of range (see --help)\n");
        return 2;
    }
    kelvane::tools::OwfImage owf;
    owf.serialNumber = parser.value("serial").toStdString();
    owf.units = parser.value("units").toStdString();
    owf.unitsPerCount = parser.value("units-per-count").toFloat();
    // The header holds the sample period, not the rate: 4096 a second becomes 1/4096 s. The signal
    // itself is computed from the unrounded double rate.
    owf.secondsPerSample = static_cast<float>(1.0 / rate);
    // The same count sizes the signal, so the header agrees with the samples that follow it.
    owf.maxData = count;
    owf.samples = kelvane::tools::makeSignal(shape, count, rate);
    // The result tests true when writing failed, and then carries the reason.
    if (auto failure =
            kelvane::platform::writeWholeFile(parser.positionalArguments()[0], owf.bytes())) {
        std::fprintf(stderr, "%s\n", qPrintable(failure->reason));
        return 1;
    }
    return 0;
}
