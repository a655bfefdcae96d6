// kelvane-cli: lists recordings, converts them to WAV, draws and exports them
// from the command line, with the same reading, conversion, drawing and writing
// code as the window.
#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/diff_command.h"
#include "cli/inputs.h"
#include "cli/measure_command.h"
#include "cli/plot_module.h"
#include "cli/std_stream.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "reading/file_ext.h"
#include "reading/messages.h"
#include "reading/readers.h"
#include "reading/text_view.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSize>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <unistd.h>
#include <unordered_map>

namespace {

using namespace kelvane;
using namespace kelvane::cli;

constexpr const char* USAGE =
    "Usage: kelvane-cli list FILE\n"
    "  or:  kelvane-cli convert [-m N] [-o OUT] [-f] [-j N] FILE...\n"
    "  or:  kelvane-cli plot [-o OUT] [--size WxH] [--format png|svg] [-f] [-j N] FILE...\n"
    "  or:  kelvane-cli export [--format csv|json] [-o OUT] [-f] [-j N] FILE...\n"
    "  or:  kelvane-cli measure [--format text|csv|json] [--from S --to S | --first I --last I]\n"
    "                           [--no-header] [-o OUT] [-f] [-j N] FILE...\n"
    "  or:  kelvane-cli spectrum [--window W] [--size N] [--from S --to S | --first I --last I]\n"
    "                            [--format csv|json|png|svg|text] [--peaks K] [--spectrogram]\n"
    "                            [-o OUT] [-f] [-j N] FILE...\n"
    "  or:  kelvane-cli report [-o OUT] [-f] [-j N] FILE...\n"
    "  or:  kelvane-cli plot --overlay [-o OUT] [--size WxH] [--offset S ...] FILE...\n"
    "  or:  kelvane-cli diff [--format text|csv|json] A B\n"
    "  or:  kelvane-cli play [--speed X] [--from S --to S | --first I --last I] [-m N] FILE\n"
    "  or:  kelvane-cli --help | --version\n"
    "Each command that takes FILE... also takes --files-from LIST [--null].\n";

constexpr const char* HELP =
    "Lists, converts, plots, exports, measures and analyses OWF waveform recordings\n"
    "and WAV files.\n"
    "\n"
    "Commands:\n"
    "  list      print the header fields and samples of an OWF or WAV file\n"
    "  convert   write each OWF FILE as a mono 16-bit WAV file (FILE.wav)\n"
    "  plot      draw each OWF or WAV FILE as a PNG image (FILE.png), or as SVG\n"
    "            with --format svg or when OUT ends in .svg\n"
    "  export    write the samples of each OWF or WAV FILE as CSV or JSON\n"
    "            (FILE.csv or FILE.json)\n"
    "  measure   the statistics and timing of each OWF or WAV FILE (or a span of\n"
    "            it), one record a file, to standard output or OUT\n"
    "  spectrum  the amplitude spectrum of each OWF or WAV FILE (or a span of it)\n"
    "            as CSV (FILE.spectrum.csv), JSON or a picture; text prints the\n"
    "            largest peaks\n"
    "  diff      compare two recordings sample by sample; exit 0 when identical,\n"
    "            1 when they differ, 2 when they cannot be compared\n"
    "  play      play FILE (or a span of it) to the default audio output as a\n"
    "            conversion would write it, at its rate times --speed (0.125 to 8)\n"
    "  report    one PDF (the first FILE's name with .pdf) with a page for each\n"
    "            OWF or WAV FILE: header, waveform, measurements, spectrum\n"
    "\n"
    "Options:\n"
    "  -m, --multiplier N  convert: ADC multiplier 1 2 4 8 16 32 64 (default 32)\n"
    "  -o, --output OUT    the output file (with a single FILE, but for measure);\n"
    "                      - for standard output\n"
    "  -f, --force         replace existing output files\n"
    "  -j, --jobs N        parallel workers (default: the number of cores)\n"
    "      --size WxH      plot: image size in pixels (default 1200x400)\n"
    "      --overlay       plot: every FILE in one picture, with a legend\n"
    "      --offset S      plot --overlay: the next FILE's time offset in seconds\n"
    "      --size N        spectrum: segments of N samples, averaged (Welch);\n"
    "                      default one segment of the whole span (spectrogram: 512)\n"
    "      --window W      spectrum: hann (default), hamming, blackman-harris,\n"
    "                      flattop or rectangular\n"
    "      --peaks K       spectrum: the K largest peaks (default 5) in text and JSON\n"
    "      --spectrogram   spectrum: draw the spectrogram (png or svg)\n"
    "      --format F      export: csv or json (default csv); plot: png or svg;\n"
    "                      measure: text, csv or json (default text);\n"
    "                      spectrum: csv, json, png, svg or text (default csv)\n"
    "      --from S        measure, spectrum: the span starts at S seconds\n"
    "                      (index x period)\n"
    "      --to S          measure, spectrum: the span ends at S seconds\n"
    "      --first I       measure, spectrum: the span starts at sample index I\n"
    "      --last I        measure, spectrum: the span ends at sample index I\n"
    "                      (inclusive)\n"
    "      --no-header     measure: no header row in CSV\n"
    "      --files-from LIST  take the FILEs named in LIST too (- for standard\n"
    "                      input), one a line\n"
    "      --null          with --files-from: names end with a zero byte, as\n"
    "                      find -print0 writes them\n"
    "  -h, --help          show this help\n"
    "  -v, --version       show the version\n"
    "\n"
    "Exit status:\n"
    "  0  every file done\n"
    "  1  some file failed, or the output could not be written\n"
    "  2  usage error\n";

StdStream out(stdout);
StdStream err(stderr);

int usageError(const QString& why) {
    err.putText("kelvane-cli: " + platform::displayText(why) + '\n');
    err.putText(USAGE);
    return 2;
}

// Ends the run: output that could not be written makes it fail, as in coreutils.
int finish(int status) {
    if (const int error = out.close()) {
        err.putText("kelvane-cli: write error: " + platform::systemError(error).toStdString() +
                    '\n');
        return status == 0 || status == 1 ? 1 : status;
    }
    return status;
}

int list(const QString& name) {
    auto state = std::make_unique<ReadState>();
    TextView view(true);
    const bool ok = readFile(name, *state, view);
    out.putText(view.lines);
    out.flush();
    err.putText(view.errors);
    return ok ? 0 : 1;
}

// One file of a batch: read, made into an output's bytes, written.
JobResult runJob(const QString& input, const OutputCommand& command, const BatchOptions& options,
                 platform::BatchWriter& writer) {
    JobResult result;
    auto fail = [&result](const QString& text) {
        result.err += platform::displayText(text) + '\n';
        result.ok = false;
        return result;
    };
    // One read state a worker, kept from job to job: each read clears what it uses.
    thread_local const auto state = std::make_unique<ReadState>();
    TextView view(false);
    const Recording recording = readRecording(input, *state, view);
    if (!view.errors.empty()) {
        result.err = view.errors;
        result.ok = false;
        return result;
    }
    if (!command.accepts(recording))
        return fail(messages::wrongFileType(input));
    const QString output =
        options.output.isEmpty() ? withExtension(input, command.extension()) : options.output;
    Product product = command.make(recording, output);
    for (const std::string& warning : product.warnings)
        result.err += warning + '\n';
    if (product.error)
        return fail(*product.error);

    if (output == QLatin1String("-")) {
        result.out = product.bytes.toStdString();
        for (const std::string& line : product.lines)
            result.err += line + '\n';
        return result;
    }
    if (!options.force && platform::regularFileExists(output))
        return fail(output + QStringLiteral(" exists"));
    auto written = writer.write(output, product.bytes);
    result.complete = [written, output, lines = std::move(product.lines),
                       force = options.force](JobResult& r) {
        if (const auto& failure = written.get()) {
            const QString text = failure->code == EEXIST && !force
                                     ? output + QStringLiteral(" exists")
                                     : messages::cannotWrite(output, failure->reason);
            r.err += platform::displayText(text) + '\n';
            r.ok = false;
            return;
        }
        r.out = platform::displayText(output) + '\n';
        for (const std::string& line : lines)
            r.out += line + '\n';
    };
    return result;
}

// For each input, the earlier input whose output is the same (x.owf and x.OWF
// both make x.csv): that input is refused before any work. -1 where none. Kept
// small for long lists: a hash of each output's path, the paths compared only
// where two hashes meet.
std::vector<int> repeatedOutputs(const InputNames& inputs, const OutputCommand& command,
                                 const BatchOptions& options) {
    std::vector<int> earlier(inputs.size(), -1);
    if (!options.output.isEmpty())
        return earlier; // one input
    auto key = [&](std::size_t i) {
        return QDir::cleanPath(
            QFileInfo(withExtension(inputs[i], command.extension())).absoluteFilePath());
    };
    std::unordered_multimap<std::size_t, int> seen;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const QString path = key(i);
        const std::size_t hash = qHash(path);
        const auto [from, to] = seen.equal_range(hash);
        for (auto at = from; at != to && earlier[i] < 0; ++at)
            if (key(static_cast<std::size_t>(at->second)) == path)
                earlier[i] = at->second;
        if (earlier[i] < 0)
            seen.emplace(hash, static_cast<int>(i));
    }
    return earlier;
}

int runBatch(const InputNames& inputs, const OutputCommand& command, const BatchOptions& options) {
    const std::vector<int> earlier = repeatedOutputs(inputs, command, options);
    const bool progress = inputs.size() > 1 && isatty(fileno(stderr));
    const int total = static_cast<int>(inputs.size());
    bool allOk = true;
    auto showProgress = [&](int done) {
        if (progress)
            err.putRaw("\r\033[K" + std::to_string(done) + '/' + std::to_string(total));
    };
    showProgress(0);
    platform::BatchWriter writer(options.force ? platform::Existing::Replace
                                               : platform::Existing::Keep);
    runOrdered(
        total, options.jobs > 0 ? options.jobs : defaultWorkers(total),
        [&](int i) {
            const QString input = inputs[static_cast<std::size_t>(i)];
            if (const int first = earlier[static_cast<std::size_t>(i)]; first >= 0)
                return JobResult{{},
                                 platform::displayText(input + QStringLiteral(": ") +
                                                       withExtension(input, command.extension()) +
                                                       QStringLiteral(" is also the output of ") +
                                                       inputs[static_cast<std::size_t>(first)]) +
                                     '\n',
                                 false,
                                 {}};
            try {
                return runJob(input, command, options, writer);
            } catch (const std::exception& e) {
                return JobResult{
                    {}, platform::displayText(input) + ": " + e.what() + '\n', false, {}};
            }
        },
        [&](int i, const JobResult& result) {
            if (progress)
                err.putRaw("\r\033[K");
            if (options.output == QLatin1String("-") && command.binary())
                out.putRaw(result.out);
            else
                out.putText(result.out);
            out.flush();
            err.putText(result.err);
            allOk = allOk && result.ok;
            showProgress(i + 1);
        });
    if (progress)
        err.putRaw("\r\033[K");
    return allOk ? 0 : 1;
}

// The arguments as the system gave them: names that are not UTF-8 stay reachable.
QStringList argumentsOf(int argc, char* argv[]) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << platform::decodeName(argv[i]);
    return args;
}

// Qt's own notes (a missing runtime folder on a headless machine, and the like)
// are not the program's output; its failures are.
void qtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        err.putText("kelvane-cli: " + message.toStdString() + '\n');
}

// A number option's value; false when it is not one.
template <typename T>
bool numberOption(const QCommandLineParser& parser, const QCommandLineOption& option,
                  std::optional<T>& value) {
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    if constexpr (std::is_floating_point_v<T>)
        value = parser.value(option).toDouble(&ok);
    else
        value = parser.value(option).toLongLong(&ok);
    return ok && (!std::is_floating_point_v<T> || std::isfinite(static_cast<double>(*value)));
}

// The FILEs named and those listed by --files-from; an exit status where the
// list cannot be read or no FILE is given at all.
std::optional<int> gatherInputs(const QCommandLineParser& parser, const QStringList& args,
                                const QCommandLineOption& filesFrom, const QCommandLineOption& nul,
                                const QString& command, InputNames& inputs) {
    for (const QString& name : args)
        inputs.add(name);
    QString why;
    if (parser.isSet(filesFrom) &&
        !readNames(parser.value(filesFrom), parser.isSet(nul), inputs, why)) {
        err.putText("kelvane-cli: " + platform::displayText(why) + '\n');
        return 1;
    }
    if (inputs.empty())
        return usageError(command + QStringLiteral(" needs at least one FILE"));
    return std::nullopt;
}

// plot --overlay: every FILE in one picture, each moved by its --offset.
int plotOverlay(const QCommandLineParser& parser, const QStringList& files,
                const QCommandLineOption& output, const QCommandLineOption& force,
                const QCommandLineOption& size, const QCommandLineOption& format,
                const QCommandLineOption& offset, int& argc, char* argv[]) {
    if (files.isEmpty())
        return usageError(QStringLiteral("plot --overlay needs at least one FILE"));
    if (files.size() > 16)
        return usageError(QStringLiteral("plot --overlay draws 16 FILEs at the most"));
    std::vector<double> offsets;
    for (const QString& value : parser.values(offset)) {
        bool ok = false;
        offsets.push_back(value.toDouble(&ok));
        if (!ok || !std::isfinite(offsets.back()))
            return usageError(QStringLiteral("--offset takes seconds"));
    }
    if (offsets.size() > static_cast<std::size_t>(files.size()))
        return usageError(QStringLiteral("more --offset values than FILEs"));
    QString why;
    const auto checked = plotCommand(parser.isSet(size) ? parser.value(size) : QString(),
                                     parser.isSet(format) ? parser.value(format) : QString(), why);
    if (!checked)
        return usageError(why);
    const PictureModule* module = pictureModule(why);
    if (!module)
        return usageError(why);
    const std::unique_ptr<QCoreApplication> app(module->application(argc, argv));
    QSize pixels(1200, 400);
    if (parser.isSet(size)) {
        const QStringList sides = parser.value(size).split(u'x');
        pixels = QSize(sides.value(0).toInt(), sides.value(1).toInt());
    }
    const QString target =
        parser.isSet(output) ? parser.value(output) : withExtension(files[0], u".png");
    const bool svg = parser.isSet(format)
                         ? parser.value(format) == QLatin1String("svg")
                         : target.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
    std::vector<std::unique_ptr<ReadState>> states;
    std::vector<Recording> recordings;
    bool ok = true;
    for (const QString& file : files) {
        states.push_back(std::make_unique<ReadState>());
        if (auto recording = readWhole(file, *states.back(), why)) {
            recordings.push_back(std::move(*recording));
        } else {
            err.putText(platform::displayText(why) + '\n');
            ok = false;
        }
    }
    if (!ok)
        return 1;
    QByteArray image;
    module->overlay(recordings, offsets, pixels.width(), pixels.height(), svg, image, why);
    if (image.isEmpty()) {
        err.putText(platform::displayText(messages::cannotWrite(target, why)) + '\n');
        return 1;
    }
    if (target == QLatin1String("-") || platform::descriptorNamed(target) == STDOUT_FILENO) {
        if (!svg && isatty(fileno(stdout)))
            return usageError(QStringLiteral("not writing binary data to a terminal"));
        out.putRaw(image.toStdString());
        return 0;
    }
    const bool replace = parser.isSet(force);
    if (!replace && platform::regularFileExists(target)) {
        err.putText(platform::displayText(target + QStringLiteral(" exists")) + '\n');
        return 1;
    }
    if (const auto failure = platform::writeWholeFile(
            target, image, replace ? platform::Existing::Replace : platform::Existing::Keep)) {
        err.putText(platform::displayText(failure->code == EEXIST && !replace
                                              ? target + QStringLiteral(" exists")
                                              : messages::cannotWrite(target, failure->reason)) +
                    '\n');
        return 1;
    }
    out.putText(platform::displayText(target) + '\n');
    return 0;
}

int run(int& argc, char* argv[]) {
    qInstallMessageHandler(qtMessages);
    QCommandLineParser parser;
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    const QCommandLineOption version({"v", "version"}, "Show the version.");
    const QCommandLineOption multiplier({"m", "multiplier"}, "ADC multiplier.", "N");
    const QCommandLineOption output({"o", "output"}, "Output file.", "OUT");
    const QCommandLineOption force({"f", "force"}, "Replace existing output files.");
    const QCommandLineOption jobs({"j", "jobs"}, "Parallel workers.", "N");
    const QCommandLineOption size("size", "Image size.", "WxH");
    const QCommandLineOption format("format", "Output format.", "F");
    const QCommandLineOption from("from", "Span start, seconds.", "S");
    const QCommandLineOption to("to", "Span end, seconds.", "S");
    const QCommandLineOption first("first", "First sample index.", "I");
    const QCommandLineOption last("last", "Last sample index.", "I");
    const QCommandLineOption noHeader("no-header", "No CSV header row.");
    const QCommandLineOption filesFrom("files-from", "Names from a list.", "LIST");
    const QCommandLineOption nul("null", "The list's names end with a zero byte.");
    const QCommandLineOption window("window", "Window function.", "W");
    const QCommandLineOption peaks("peaks", "Largest peaks.", "K");
    const QCommandLineOption spectrogram("spectrogram", "Draw the spectrogram.");
    const QCommandLineOption overlay("overlay", "All FILEs in one picture.");
    const QCommandLineOption offset("offset", "A FILE's time offset.", "S");
    const QCommandLineOption speed("speed", "Playing speed.", "X");
    parser.addOptions({help,   version, multiplier, output,      force,   jobs,     size,
                       format, from,    to,         first,       last,    noHeader, filesFrom,
                       nul,    window,  peaks,      spectrogram, overlay, offset,   speed});
    if (!parser.parse(argumentsOf(argc, argv)))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        out.putRaw(USAGE);
        out.putRaw("\n");
        out.putRaw(HELP);
        return 0;
    }
    if (parser.isSet(version)) {
        out.putRaw(std::string("kelvane-cli ") + KELVANE_VERSION + '\n');
        return 0;
    }
    QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return usageError(QStringLiteral("missing command"));
    const QString command = args.takeFirst();
    static const QStringList commands = {"list",     "convert", "plot", "export", "measure",
                                         "spectrum", "report",  "diff", "play"};
    if (!commands.contains(command))
        return usageError(QStringLiteral("unknown command: ") + command);

    // Which command takes which option.
    const std::vector<std::pair<const QCommandLineOption*, QStringList>> only = {
        {&multiplier, {"convert", "play"}},
        {&speed, {"play"}},
        {&size, {"plot", "spectrum"}},
        {&format, {"export", "plot", "measure", "spectrum", "diff"}},
        {&overlay, {"plot"}},
        {&offset, {"plot"}},
        {&from, {"measure", "spectrum", "play"}},
        {&to, {"measure", "spectrum", "play"}},
        {&first, {"measure", "spectrum", "play"}},
        {&last, {"measure", "spectrum", "play"}},
        {&noHeader, {"measure"}},
        {&window, {"spectrum"}},
        {&peaks, {"spectrum"}},
        {&spectrogram, {"spectrum"}},
        {&filesFrom, {"convert", "plot", "export", "measure", "spectrum", "report"}},
        {&nul, {"convert", "plot", "export", "measure", "spectrum", "report"}},
        {&output, {"convert", "plot", "export", "measure", "spectrum", "report"}},
        {&force, {"convert", "plot", "export", "measure", "spectrum", "report"}},
        {&jobs, {"convert", "plot", "export", "measure", "spectrum", "report"}}};
    for (const auto& [option, owners] : only)
        if (parser.isSet(*option) && !owners.contains(command))
            return usageError(command == QLatin1String("list")
                                  ? QStringLiteral("list takes no options")
                                  : QStringLiteral("--") + option->names().constLast() +
                                        QStringLiteral(" is an option of ") +
                                        owners.join(QStringLiteral(", ")));
    if (parser.isSet(nul) && !parser.isSet(filesFrom))
        return usageError(QStringLiteral("--null goes with --files-from"));

    if (command == QLatin1String("list")) {
        if (args.size() != 1)
            return usageError(QStringLiteral("list takes one FILE"));
        const QCoreApplication app(argc, argv);
        return list(args.first());
    }

    int jobCount = 0;
    if (parser.isSet(jobs)) {
        bool ok = false;
        jobCount = parser.value(jobs).toInt(&ok);
        if (!ok || jobCount < 1)
            return usageError(QStringLiteral("--jobs takes a whole number of at least 1"));
    }
    const QString formatValue = parser.isSet(format) ? parser.value(format) : QString();
    analysis::SpanRequest span;
    if (!numberOption(parser, from, span.from) || !numberOption(parser, to, span.to))
        return usageError(QStringLiteral("--from and --to take seconds"));
    if (!numberOption(parser, first, span.first) || !numberOption(parser, last, span.last))
        return usageError(QStringLiteral("--first and --last take sample indices"));
    if (span.byTime() && (span.first || span.last))
        return usageError(QStringLiteral("--from/--to and --first/--last do not mix"));

    if (command == QLatin1String("measure")) {
        MeasureOptions options;
        const auto chosen = recordFormat(formatValue);
        if (!chosen)
            return usageError(QStringLiteral("--format takes text, csv or json with measure"));
        options.format = *chosen;
        options.header = !parser.isSet(noHeader);
        options.span = span;
        options.output = parser.value(output);
        if (parser.isSet(output) && options.output.isEmpty())
            return usageError(QStringLiteral("--output needs a file name"));
        if (platform::descriptorNamed(options.output) == STDOUT_FILENO)
            options.output = QStringLiteral("-");
        options.force = parser.isSet(force);
        options.jobs = jobCount;
        const QCoreApplication app(argc, argv);
        InputNames inputs;
        if (const auto status = gatherInputs(parser, args, filesFrom, nul, command, inputs))
            return *status;
        return runMeasure(inputs, options, out, err);
    }

    if (command == QLatin1String("play")) {
        if (args.size() != 1)
            return usageError(QStringLiteral("play takes one FILE"));
        KelvanePlayRequest request;
        request.file = args.first();
        if (parser.isSet(speed)) {
            bool ok = false;
            request.speed = parser.value(speed).toDouble(&ok);
            if (!ok || !(request.speed >= 0.125 && request.speed <= 8))
                return usageError(QStringLiteral("--speed takes a factor from 0.125 to 8"));
        }
        if (parser.isSet(multiplier)) {
            static const QStringList multipliers = {"1", "2", "4", "8", "16", "32", "64"};
            if (!multipliers.contains(parser.value(multiplier)))
                return usageError(QStringLiteral("--multiplier takes 1, 2, 4, 8, 16, 32 or 64"));
            request.multiplier = parser.value(multiplier).toInt();
        }
        request.span = &span;
        request.err = [](const std::string& text) {
            err.putText(text);
            err.flush();
        };
        QString why;
        const PictureModule* module = pictureModule(why);
        if (!module)
            return usageError(why);
        const QCoreApplication app(argc, argv);
        const int status = module->play(request);
        // The sound server's client library can abort on its own threads while a
        // process winds down (seen once in 15 runs here). All is played and
        // said: the output is flushed and the program ends here.
        std::fflush(stderr);
        std::_Exit(finish(status));
    }

    if (command == QLatin1String("diff")) {
        const auto chosen = recordFormat(formatValue);
        if (!chosen)
            return usageError(QStringLiteral("--format takes text, csv or json with diff"));
        if (args.size() != 2)
            return usageError(QStringLiteral("diff takes two FILEs"));
        const QCoreApplication app(argc, argv);
        return runDiff(args[0], args[1], *chosen, out, err);
    }

    if (command == QLatin1String("plot") && parser.isSet(overlay))
        return plotOverlay(parser, args, output, force, size, format, offset, argc, argv);
    if (parser.isSet(offset))
        return usageError(QStringLiteral("--offset goes with --overlay"));

    if (command == QLatin1String("report")) {
        QString why;
        const PictureModule* module = pictureModule(why);
        if (!module)
            return usageError(why);
        const std::unique_ptr<QCoreApplication> app(module->application(argc, argv));
        InputNames inputs;
        if (const auto status = gatherInputs(parser, args, filesFrom, nul, command, inputs))
            return *status;
        KelvaneReportRequest request;
        request.inputs = &inputs;
        request.output =
            parser.isSet(output) ? parser.value(output) : withExtension(inputs[0], u".pdf");
        if (request.output.isEmpty())
            return usageError(QStringLiteral("--output needs a file name"));
        if ((request.output == QLatin1String("-") ||
             platform::descriptorNamed(request.output) == STDOUT_FILENO) &&
            isatty(fileno(stdout)))
            return usageError(QStringLiteral("not writing binary data to a terminal"));
        if (request.output == QLatin1String("-"))
            request.output = QStringLiteral("/dev/stdout");
        request.force = parser.isSet(force);
        request.jobs = jobCount;
        request.err = [](const std::string& text) { err.putText(text); };
        bool written = false;
        request.written = &written;
        const int status = module->report(request);
        if (written && request.output != QLatin1String("/dev/stdout"))
            out.putText(platform::displayText(request.output) + '\n');
        return status;
    }

    std::unique_ptr<OutputCommand> job;
    QString why;
    bool toStdout = false; // the command's output is standard output, whatever the FILEs
    if (command == QLatin1String("spectrum")) {
        SpectrumOptions options;
        options.span = span;
        options.spectrogram = parser.isSet(spectrogram);
        const auto chosen = spectrumFormat(
            formatValue.isNull() && options.spectrogram ? QStringLiteral("png") : formatValue);
        if (!chosen)
            return usageError(
                QStringLiteral("--format takes csv, json, png, svg or text with spectrum"));
        options.format = *chosen;
        if (options.spectrogram && options.format != SpectrumFormat::Png &&
            options.format != SpectrumFormat::Svg)
            return usageError(QStringLiteral("--spectrogram draws a picture: png or svg"));
        if (parser.isSet(window)) {
            const auto kind = analysis::windowNamed(parser.value(window));
            if (!kind)
                return usageError(QStringLiteral(
                    "--window takes hann, hamming, blackman-harris, flattop or rectangular"));
            options.window = *kind;
        }
        if (parser.isSet(size)) {
            bool ok = false;
            const qlonglong n = parser.value(size).toLongLong(&ok);
            if (!ok || n < 2 || n > 1 << 24)
                return usageError(
                    QStringLiteral("--size takes a segment size of at least 2 samples"));
            options.segment = static_cast<std::size_t>(n);
        }
        if (parser.isSet(peaks)) {
            bool ok = false;
            const int k = parser.value(peaks).toInt(&ok);
            if (!ok || k < 1)
                return usageError(QStringLiteral("--peaks takes a whole number of at least 1"));
            options.peaks = static_cast<std::size_t>(k);
        }
        toStdout = options.format == SpectrumFormat::Text && !parser.isSet(output);
        job = spectrumCommand(options, why);
    } else if (command == QLatin1String("convert"))
        job = convertCommand(parser.isSet(multiplier) ? parser.value(multiplier) : QString(), why);
    else if (command == QLatin1String("plot"))
        job = plotCommand(parser.isSet(size) ? parser.value(size) : QString(), formatValue, why);
    else
        job = exportCommand(formatValue, why);
    if (!job)
        return usageError(why);
    const std::unique_ptr<QCoreApplication> app = job->application(argc, argv);
    InputNames inputs;
    if (const auto status = gatherInputs(parser, args, filesFrom, nul, command, inputs))
        return *status;

    BatchOptions options;
    if (parser.isSet(output)) {
        if (inputs.size() != 1)
            return usageError(QStringLiteral("--output takes a single FILE"));
        options.output = parser.value(output);
        if (options.output.isEmpty())
            return usageError(QStringLiteral("--output needs a file name"));
        // A name of standard output is standard output: written in place, as
        // it was opened (appending stays appending), the report on stderr.
        if (platform::descriptorNamed(options.output) == STDOUT_FILENO)
            options.output = QStringLiteral("-");
        if (options.output == QLatin1String("-") && !job->writesToStdout())
            return usageError(command + QStringLiteral(" cannot write to standard output"));
        if (options.output == QLatin1String("-") && job->binary() && isatty(fileno(stdout)))
            return usageError(QStringLiteral("not writing binary data to a terminal"));
    }
    if (toStdout)
        options.output = QStringLiteral("-");
    options.force = parser.isSet(force);
    options.jobs = jobCount;
    return runBatch(inputs, *job, options);
}

} // namespace

int main(int argc, char* argv[]) {
    return finish(run(argc, argv));
}
