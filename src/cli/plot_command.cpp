/*
 * Draws recordings as PNG or SVG pictures with a library loaded at run time. Without --overlay,
 * plotCommand() checks the options and wraps the library's functions in an OutputCommand, which
 * runOutputCommand() applies to each FILE. With --overlay all FILEs end in one picture, so
 * plotOverlay() reads, draws and writes by itself and takes only the checks and the default
 * extension from plotCommand(). Both ways get the library from pictureModule(), which tries to
 * load it once a process and serves the play command too.
 */
#include "analysis/input.h"
#include "cli/commands.h"
#include "cli/output_batch.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "reading/file_ext.h"
#include "reading/readers.h"

#include <cerrno>
#include <cmath>

#include "cli/plot_module.h"
#include "platform/file_names.h"
#include "reading/labels.h"
#include "reading/messages.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QRegularExpression>
#include <QSize>

#include <climits>
#include <unistd.h>

namespace kelvane::cli {

namespace {

// Both bounds are allowed values: 64 and 16384 pass, 63 and 16385 do not.
constexpr int MIN_SIDE = 64;
constexpr int MAX_SIDE = 16384;

// The folder of this program, from the system (there is no application object yet).
QString programFolder() {
    char path[PATH_MAX];
    // readlink() adds no terminating zero, so the path is taken by the length it returns, not as a
    // C string.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return QStringLiteral(".");
    const QString program = QString::fromLocal8Bit(path, length);
    // /opt/k/bin/prog gives /opt/k/bin, without the last slash: callers add their own.
    return program.left(program.lastIndexOf(u'/'));
}

// ByName leaves the choice to the output's name: .svg in either case of letters gives SVG,
// anything else, "-" included, gives PNG. Png and Svg hold whatever the name says, so Svg with an
// OUT of a.png still writes SVG.
enum class ImageFormat { ByName, Png, Svg };

// Holds bare pointers into the drawing library, so it is made only after the load has succeeded.
// The batch calls make() from its workers, possibly several at a time, so a call must leave
// nothing behind in the object.
class Plot final : public OutputCommand {
public:
    Plot(QSize size, ImageFormat format, PlotApplication application, PlotRender render)
        : size_(size), format_(format), application_(application), render_(render) {}
    // The unique_ptr takes over the object the library made; runOutputCommand() holds it until the
    // batch is done.
    std::unique_ptr<QCoreApplication> application(int& argc, char** argv) const override {
        return std::unique_ptr<QCoreApplication>(application_(argc, argv));
    }
    Product make(const Recording& recording, const QString& output) const override {
        Product product;
        const bool svg = format_ == ImageFormat::Svg ||
                         (format_ == ImageFormat::ByName &&
                          output.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive));
        // The markers of the recording's label file over the trace.
        const QString labelName = labels::labelFileName(recording.name);
        QString error;
        auto markers = labels::read(labelName, error);
        // Labels are an extra: if their file cannot be read, the reason becomes a warning and the
        // picture is drawn with no markers.
        if (!markers) {
            product.warnings.push_back(platform::displayText(error));
            markers.emplace();
        }
        for (const labels::BrokenLine& line : markers->broken)
            product.warnings.push_back(
                platform::displayText(labels::brokenLineMessage(labelName, line)));
        // Text left by labels::read() could otherwise be given as the reason for a failed drawing.
        error.clear();
        render_(recording, markers->markers, size_.width(), size_.height(), svg, product.bytes,
                error);
        // Failure is judged by the bytes alone: none at all means nothing was drawn, and `error`
        // holds the reason.
        if (product.bytes.isEmpty())
            product.error = messages::cannotWrite(output, error);
        return product;
    }
    // Serves names derived from an input, where ByName has no OUT to go by and so means .png.
    QString extension() const override {
        return format_ == ImageFormat::Svg ? QStringLiteral(".svg") : QStringLiteral(".png");
    }
    // ByName counts as binary because on standard output, where this matters, it draws PNG.
    bool binary() const override { return format_ != ImageFormat::Svg; }

private:
    QSize size_;
    ImageFormat format_;
    PlotApplication application_;
    PlotRender render_;
};

} // namespace

// Returns a module that stays valid for the rest of the process, or null with the reason in `why`,
// which is left alone on success. The load runs in the initialiser of a static, so it happens once
// even when threads meet here, and a failure is remembered and told again on each later call.
const PictureModule* pictureModule(QString& why) {
    static PictureModule module;
    static QString failure;
    static const bool loaded = [] {
        // Beside the program in a build, in its library folder once installed.
        const QString folder = programFolder();
        // This object goes when the lambda returns, but QLibrary's destructor does not unload the
        // library, so the pointers resolved below stay good.
        QLibrary library(folder + QStringLiteral("/libkelvane-plot.so"));
        if (!library.load()) {
            library.setFileName(folder + QStringLiteral("/" KELVANE_PLOT_MODULE));
            if (!library.load()) {
                failure = QStringLiteral("cannot draw: ") + library.errorString();
                return false;
            }
        }
        module.application =
            reinterpret_cast<PlotApplication>(library.resolve("kelvane_plot_application"));
        module.plot = reinterpret_cast<PlotRender>(library.resolve("kelvane_plot_render"));
        module.spectrum =
            reinterpret_cast<SpectrumRender>(library.resolve("kelvane_spectrum_render"));
        module.report =
            reinterpret_cast<decltype(&kelvane_report)>(library.resolve("kelvane_report"));
        module.overlay = reinterpret_cast<decltype(&kelvane_overlay_render)>(
            library.resolve("kelvane_overlay_render"));
        module.play = reinterpret_cast<decltype(&kelvane_play)>(library.resolve("kelvane_play"));
        // All six functions are required, even for a command that uses one of them, so that
        // callers need not test the pointers.
        if (!module.application || !module.plot || !module.spectrum || !module.report ||
            !module.overlay || !module.play) {
            failure = QStringLiteral("cannot draw: ") + library.errorString();
            return false;
        }
        return true;
    }();
    if (!loaded)
        why = failure;
    return loaded ? &module : nullptr;
}

// Returns null with the reason in `why` when an option is wrong or the library cannot be loaded. A
// null `size` or `format` means the default; an empty one that is not null is refused. The options
// come first, so a wrong value is reported without loading anything.
std::unique_ptr<OutputCommand> plotCommand(const QString& size, const QString& format,
                                           QString& why) {
    ImageFormat imageFormat = ImageFormat::ByName;
    if (format == QLatin1String("png")) {
        imageFormat = ImageFormat::Png;
    } else if (format == QLatin1String("svg")) {
        imageFormat = ImageFormat::Svg;
    } else if (!format.isNull()) {
        why = QStringLiteral("--format takes png or svg with plot");
        return nullptr;
    }
    QSize pixels(1200, 400);
    if (!size.isNull()) {
        // Five digits at the most keep toInt() from overflowing; the range is tested below.
        static const QRegularExpression form(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
        const QRegularExpressionMatch match = form.match(size);
        // Without a match the size is QSize(), which is -1 by -1 and fails the lower bound, so
        // "1200" and "63x400" get the same message.
        pixels = match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt())
                                  : QSize();
        if (pixels.width() < MIN_SIDE || pixels.height() < MIN_SIDE || pixels.width() > MAX_SIDE ||
            pixels.height() > MAX_SIDE) {
            why = QStringLiteral("--size takes WxH, each from %1 to %2 pixels")
                      .arg(MIN_SIDE)
                      .arg(MAX_SIDE);
            return nullptr;
        }
    }
    const PictureModule* module = pictureModule(why);
    if (!module)
        return nullptr;
    return std::make_unique<Plot>(pixels, imageFormat, module->application, module->plot);
}

namespace {

// plot --overlay: every FILE in one picture, each moved by its --offset.
int plotOverlay(const Invocation& call) {
    StdStream& out = call.out;
    StdStream& err = call.err;
    if (call.jobs > 0)
        return call.usageError(QStringLiteral("--jobs does not apply to --overlay: one picture"));
    if (call.expression)
        return call.usageError(QStringLiteral("--expr does not go with --overlay: one recording"));
    // Each --offset moves the FILE that follows it on the command line.
    std::vector<double> offsets(static_cast<std::size_t>(call.operands.size()), 0.0);
    // Kept apart from the values because 0 is an offset too: "--offset 0 --offset 1 a.owf" must be
    // refused as given twice.
    std::vector<bool> offsetGiven(offsets.size(), false);
    // With "a.owf --offset 0.5 b.owf" the option stands before operand 1, so the offsets become 0
    // and 0.5.
    for (const Given& given : call.given) {
        if (std::string_view(given.option->longName) != "offset")
            continue;
        bool ok = false;
        const double seconds = given.value.toDouble(&ok);
        if (!ok || !std::isfinite(seconds))
            return call.usageError(QStringLiteral("--offset takes seconds"));
        const auto file = static_cast<std::size_t>(given.beforeOperand);
        // An --offset after the last FILE has an index equal to the number of operands.
        if (file >= offsets.size())
            return call.usageError(QStringLiteral("--offset goes before the FILE it moves"));
        if (offsetGiven[file])
            return call.usageError(QStringLiteral("two --offset values for ") +
                                   call.operands[given.beforeOperand]);
        offsets[file] = seconds;
        offsetGiven[file] = true;
    }
    QString why;
    // Made for its checks of --size and --format and for its extension(); its make() is not called
    // here.
    const auto checked = plotCommand(call.value("size"), call.value("format"), why);
    if (!checked)
        return call.usageError(why);
    const PictureModule* module = pictureModule(why);
    if (!module)
        return call.usageError(why);
    const std::unique_ptr<QCoreApplication> app(module->application(call.argc, call.argv));
    QSize pixels(1200, 400);
    if (call.isSet("size")) {
        // plotCommand() has accepted the text, so both sides are there and in range: "1920x600"
        // splits into 1920 and 600.
        const QStringList sides = call.value("size").split(u'x');
        pixels = QSize(sides.value(0).toInt(), sides.value(1).toInt());
    }
    platform::InputNames inputs;
    if (const auto status = call.gatherInputs(inputs))
        return *status;
    // Counted after gathering, so that the FILEs of a list count as well.
    if (inputs.size() > 16)
        return call.usageError(QStringLiteral("plot --overlay draws 16 FILEs at the most"));
    offsets.resize(inputs.size(), 0.0); // the FILEs of a list have none
    const QString target = !call.output.isNull() ? outputName(call.output)
                                                 : withExtension(inputs[0], checked->extension());
    // The same rule as in Plot::make(): a given --format decides, otherwise the ending of the
    // target's name, so "-" without --format is PNG.
    const bool svg = call.isSet("format")
                         ? call.value("format") == QLatin1String("svg")
                         : target.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
    // One state for each recording, kept until the picture is drawn: a read clears what it uses in
    // its state, so a shared one would spoil the recordings read before.
    std::vector<std::unique_ptr<ReadState>> states;
    std::vector<Recording> recordings;
    bool ok = true;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const QString file = inputs[i];
        states.push_back(std::make_unique<ReadState>());
        auto recording = analysis::readInput(file, *states.back(), inputRequest(call), why);
        if (recording) {
            // An offset of 0 needs no sample period, so such a recording is still accepted. The
            // negated comparison also catches a period that is not a number.
            if (offsets[i] != 0 && !(recording->secondsPerSample() > 0)) {
                err.putText(platform::displayText(
                                file + QStringLiteral(": no usable sample period for --offset")) +
                            '\n');
                ok = false;
                continue;
            }
            recordings.push_back(std::move(*recording));
        } else {
            err.putText(platform::displayText(why) + '\n');
            ok = false;
        }
    }
    // Checked after the loop, so that every FILE that fails is reported in one run. It also keeps
    // recordings[i] and offsets[i] in step: a skipped FILE would shift the later ones, but then
    // nothing is drawn.
    if (!ok)
        return 1;
    QByteArray image;
    module->overlay(recordings, offsets, pixels.width(), pixels.height(), svg, image, why);
    // As in Plot::make(), an empty image is the sign of failure, with the reason in `why`.
    if (image.isEmpty()) {
        err.putText(platform::displayText(messages::cannotWrite(target, why)) + '\n');
        return 1;
    }
    if (target == QLatin1String("-")) {
        if (!svg && isatty(fileno(stdout)))
            return call.usageError(QStringLiteral("not writing binary data to a terminal"));
        out.putRaw(image.toStdString());
        return 0;
    }
    const bool replace = call.force;
    if (!replace && platform::regularFileExists(target)) {
        err.putText(platform::displayText(target + QStringLiteral(" exists")) + '\n');
        return 1;
    }
    // The test above gives an early answer; Existing::Keep covers a file that appears after it,
    // which comes back as EEXIST and gets the same message.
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

// --offset is refused without --overlay instead of being ignored. A null job is passed on with its
// reason, and runOutputCommand() turns it into a usage error.
int runPlot(Invocation& call) {
    if (call.isSet("overlay"))
        return plotOverlay(call);
    if (call.isSet("offset"))
        return call.usageError(QStringLiteral("--offset goes with --overlay"));
    QString why;
    auto job = plotCommand(call.value("size"), call.value("format"), why);
    return runOutputCommand(call, std::move(job), why);
}

} // namespace

// A const at namespace scope is private to its source file unless declared extern first, so this
// line lets other files refer to the command.
extern const Command PLOT_COMMAND;
// One entry serves both forms, so options that suit only the first, such as --jobs and --expr,
// also reach plotOverlay(), which refuses them itself. The sizes and the limit of 16 in these
// texts repeat values in the code above and must be changed with them.
const Command PLOT_COMMAND = {
    .name = "plot",
    .summary = "draw each OWF or WAV FILE as a PNG or SVG picture",
    .usage =
        "[--size WxH] [--format png|svg] [--channel N] [--expr EXPR] [FILTER...] [-o OUT] [-f] "
        "[-j N] [--quiet] FILE...\n"
        "--overlay [--size WxH] [--format png|svg] [--channel N] [-o OUT] [-f] [--quiet] "
        "[[--offset S] FILE]...",
    .description = "Draws the waveform of each recording with its axes, as the window shows "
                   "it. With --overlay, every FILE goes into one picture, each in a colour of "
                   "its own with a legend, moved in time by the --offset before it.",
    .options = {{0, "size", "WxH", "the picture's size in pixels, each side from 64 to 16384",
                 "1200x400"},
                {0,
                 "format",
                 "F",
                 "the picture's format",
                 "png, or svg when OUT ends in .svg",
                 {"png", "svg"}},
                {0, "overlay", "", "every FILE in one picture, with a legend (16 at the most)"},
                {0,
                 "offset",
                 "S",
                 "with --overlay: the time offset in seconds of the FILE that follows",
                 "0",
                 {},
                 true}},
    .shared = SHARED_BATCH | SHARED_CHANNEL | SHARED_FILTERS | SHARED_EXPR,
    .output = "FILE.png (or FILE.svg) beside each FILE, or OUT; with --overlay one picture "
              "named after the first FILE. The names written go to standard output.",
    .exitStatus = "0 every picture written\n1 some file failed, or an output could not be "
                  "written\n2 usage error",
    .examples = {"kelvane-cli plot --size 1920x600 trace.owf",
                 "kelvane-cli plot --overlay -o both.svg a.owf --offset 0.5 b.owf"},
    .run = runPlot,
};

} // namespace kelvane::cli
