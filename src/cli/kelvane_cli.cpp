// kelvane-cli: lists recordings and converts them to WAV from the command line,
// with the same reading and conversion code as the window.
#include "cli/batch.h"
#include "conversion/wav_conversion.h"
#include "platform/files.h"
#include "reading/file_ext.h"
#include "reading/messages.h"
#include "reading/readers.h"
#include "reading/text_view.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using namespace kelvane;

constexpr const char* USAGE = "Usage: kelvane-cli list FILE\n"
                              "       kelvane-cli convert [-m N] [-o OUT] [-f] [-j N] FILE...\n"
                              "       kelvane-cli --help | --version\n";

void write(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

int usageError(const QString& why) {
    std::fprintf(stderr, "kelvane-cli: %s\n%s", qPrintable(why), USAGE);
    return 2;
}

int list(const QString& name) {
    auto state = std::make_unique<ReadState>();
    TextView view(true);
    const bool ok = readFile(name, *state, view);
    write(stdout, view.lines);
    std::fflush(stdout);
    write(stderr, view.errors);
    return ok ? 0 : 1;
}

struct ConvertOptions {
    int multiplier = conversion::DEFAULT_MULTIPLIER;
    QString output;
    bool force = false;
};

cli::JobResult convertOne(const QString& input, const ConvertOptions& options) {
    cli::JobResult result;
    auto fail = [&result](const QString& text) {
        result.err += text.toStdString() + '\n';
        result.ok = false;
        return result;
    };
    auto state = std::make_unique<ReadState>();
    TextView view(false);
    const bool read = readFile(input, *state, view);
    if (!view.errors.empty()) {
        result.err = view.errors;
        result.ok = false;
        return result;
    }
    if (!read || !view.convertEnabled)
        return fail(messages::wrongFileType(input));
    const auto rate = conversion::sampleRate(state->OWF_HDR.SEC_PER_SAMPLE);
    if (!rate)
        return fail(messages::invalidSamplePeriod(input));
    const QString output = options.output.isEmpty() ? withWavExtension(input) : options.output;
    if (!options.force && platform::fileExists(output))
        return fail(output + QStringLiteral(" exists"));
    const conversion::Conversion done =
        conversion::writeWav(output, *rate, state->DATABUFFER.data(), options.multiplier);
    if (done.error)
        return fail(*done.error);
    result.out = output.toStdString() + '\n';
    for (const std::string& line : done.lines)
        result.out += line + '\n';
    return result;
}

int convert(const QStringList& inputs, const ConvertOptions& options, int jobs) {
    const bool progress = inputs.size() > 1 && isatty(fileno(stderr));
    const int total = static_cast<int>(inputs.size());
    bool allOk = true;
    auto showProgress = [&](int done) {
        if (progress)
            std::fprintf(stderr, "\r\033[K%d/%d", done, total);
    };
    showProgress(0);
    cli::runOrdered(
        total, jobs,
        [&](int i) {
            try {
                return convertOne(inputs[i], options);
            } catch (const std::exception& e) {
                return cli::JobResult{{}, inputs[i].toStdString() + ": " + e.what() + '\n', false};
            }
        },
        [&](int i, const cli::JobResult& result) {
            if (progress)
                std::fputs("\r\033[K", stderr);
            write(stdout, result.out);
            std::fflush(stdout);
            write(stderr, result.err);
            allOk = allOk && result.ok;
            showProgress(i + 1);
        });
    if (progress)
        std::fputs("\r\033[K", stderr);
    return allOk ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvane-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVANE_VERSION));

    QCommandLineParser parser;
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    const QCommandLineOption version({"v", "version"}, "Show the version.");
    const QCommandLineOption multiplier({"m", "multiplier"}, "ADC multiplier: 1 2 4 8 16 32 64.",
                                        "N");
    const QCommandLineOption output({"o", "output"}, "Output file (one FILE only).", "OUT");
    const QCommandLineOption force({"f", "force"}, "Replace existing output files.");
    const QCommandLineOption jobs({"j", "jobs"}, "Parallel workers (default: cores).", "N");
    parser.addOptions({help, version, multiplier, output, force, jobs});
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(USAGE, stdout);
        std::fputs("\nlist     prints the header fields and samples of an OWF or WAV file.\n"
                   "convert  writes each OWF FILE as a mono 16-bit WAV file.\n"
                   "  -m, --multiplier N  ADC multiplier: 1 2 4 8 16 32 64 (default 32)\n"
                   "  -o, --output OUT    output file, with a single FILE (default: FILE.wav)\n"
                   "  -f, --force         replace existing output files\n"
                   "  -j, --jobs N        parallel workers (default: the number of cores)\n",
                   stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("kelvane-cli %s\n", KELVANE_VERSION);
        return 0;
    }
    QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return usageError(QStringLiteral("missing command"));
    const QString command = args.takeFirst();
    const bool convertOnly = parser.isSet(multiplier) || parser.isSet(output) ||
                             parser.isSet(force) || parser.isSet(jobs);

    if (command == QLatin1String("list")) {
        if (args.size() != 1)
            return usageError(QStringLiteral("list takes one FILE"));
        if (convertOnly)
            return usageError(QStringLiteral("list takes no options"));
        return list(args.first());
    }
    if (command != QLatin1String("convert"))
        return usageError(QStringLiteral("unknown command: ") + command);
    if (args.isEmpty())
        return usageError(QStringLiteral("convert needs at least one FILE"));

    ConvertOptions options;
    if (parser.isSet(multiplier)) {
        bool ok = false;
        options.multiplier = parser.value(multiplier).toInt(&ok);
        const auto& allowed = conversion::MULTIPLIERS;
        if (!ok || std::find(allowed.begin(), allowed.end(), options.multiplier) == allowed.end())
            return usageError(QStringLiteral("the multiplier must be one of 1 2 4 8 16 32 64"));
    }
    if (parser.isSet(output)) {
        if (args.size() != 1)
            return usageError(QStringLiteral("--output takes a single FILE"));
        options.output = parser.value(output);
        if (options.output.isEmpty())
            return usageError(QStringLiteral("--output needs a file name"));
    }
    options.force = parser.isSet(force);
    int workerCount = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (parser.isSet(jobs)) {
        bool ok = false;
        workerCount = parser.value(jobs).toInt(&ok);
        if (!ok || workerCount < 1)
            return usageError(QStringLiteral("--jobs takes a whole number of at least 1"));
    }
    return convert(args, options, workerCount);
}
