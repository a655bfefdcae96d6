// kelvane-cli spectrum: the amplitude spectrum of each recording (or a span of
// it) as CSV, JSON, a picture, or its largest peaks as text.
#include "cli/commands.h"
#include "cli/output_batch.h"

#include "analysis/si_text.h"
#include "analysis/spectrum.h"
#include "analysis/values.h"
#include "cli/plot_module.h"
#include "export/number_text.h"
#include "export/recording_export.h"
#include "platform/file_names.h"
#include "reading/messages.h"

#include <QFileInfo>

#include <charconv>
#include <cmath>

namespace kelvane::cli {

namespace {

// JSON has no literal for NaN or infinity, so null is handed over as the text to use in place of a
// number.
std::string jsonNumber(double value) {
    return exporting::numberText(value, "null");
}

// One spectrum job, run on a recording at a time: make() resolves the span, transforms it, brings
// the amplitudes to counts and passes the result to csv(), json(), peaksText() or draw(). For PNG
// and SVG, load() must succeed before application() or make(), since both go through module_;
// spectrumCommand() keeps that order.
class SpectrumCommand final : public OutputCommand {
public:
    explicit SpectrumCommand(SpectrumOptions options) : options_(std::move(options)) {}

    // Pictures need the GUI application object from the drawing module. The other formats take the
    // base class's one and leave the module unloaded.
    std::unique_ptr<QCoreApplication> application(int& argc, char** argv) const override {
        if (picture())
            return std::unique_ptr<QCoreApplication>(module_->application(argc, argv));
        return OutputCommand::application(argc, argv);
    }

    // A failure comes back in product.error with product.bytes left empty; a bad span or transform
    // has the recording's name in front. No member is changed here.
    Product make(const Recording& recording, const QString& output) const override {
        Product product;
        QString why;
        // The request is resolved anew for each recording, because the sample count and the time
        // step decide which samples a span covers.
        const auto span = analysis::spanFor(options_.span, recording.samples.size(),
                                            recording.secondsPerSample(), why);
        if (!span) {
            product.error = recording.name + QStringLiteral(": ") + why;
            return product;
        }
        const QString title = QFileInfo(recording.name).fileName();
        // A filter's or a formula's values in units go back to the file's counts,
        // which the amplitudes in counts and the levels in dBFS are of.
        const bool inUnits = recording.derived() && recording.sourceUnitsPerCount != 0;
        // The same factor serves toCounts() below and the conversion to units in the outputs, so
        // the two must stay in step.
        const double unitsPerCount =
            inUnits ? recording.sourceUnitsPerCount : recording.unitsPerCount();
        const QString units = recording.units();
        const double fullScale = fullScaleOf(recording.sampleFormat, recording.sampleBits);
        // Returns ahead of the switch on the format, since draw() takes anything but SVG as PNG.
        // The format has to be a picture one, or module_ would be null; runSpectrum() refuses the
        // others.
        if (options_.spectrogram) {
            auto gram =
                analysis::spectrogramOf(recording.samples, *span, recording.secondsPerSample(),
                                        options_.window, options_.segment, why);
            if (!gram) {
                product.error = recording.name + QStringLiteral(": ") + why;
                return product;
            }
            // toCounts() comes ahead of setFullScale(), whose value follows from the file's sample
            // format and so belongs to amplitudes in counts.
            if (inUnits)
                analysis::toCounts(*gram, unitsPerCount);
            analysis::setFullScale(*gram, fullScale);
            // The fields go by position: spectrum, spectrogram, title, unitsPerCount, units. Width
            // and height keep the struct's 1200 x 400, and draw() sets svg. A field added in the
            // middle of the struct would shift these values.
            draw({nullptr, &*gram, title, unitsPerCount, units}, output, product);
            return product;
        }
        auto spectrum = analysis::spectrumOf(recording.samples, *span, recording.secondsPerSample(),
                                             options_.window, options_.segment, why);
        if (!spectrum) {
            product.error = recording.name + QStringLiteral(": ") + why;
            return product;
        }
        if (inUnits)
            analysis::toCounts(*spectrum, unitsPerCount);
        analysis::setFullScale(*spectrum, fullScale);
        switch (options_.format) {
        case SpectrumFormat::Csv:
            product.bytes = csv(recording, *spectrum, unitsPerCount);
            break;
        case SpectrumFormat::Json:
            product.bytes = json(recording, *spectrum, unitsPerCount);
            break;
        case SpectrumFormat::Text:
            product.bytes = peaksText(recording, *spectrum, unitsPerCount);
            break;
        case SpectrumFormat::Png:
        case SpectrumFormat::Svg:
            draw({&*spectrum, nullptr, title, unitsPerCount, units}, output, product);
            break;
        }
        return product;
    }

    QString extension() const override {
        switch (options_.format) {
        case SpectrumFormat::Json:
            return QStringLiteral(".spectrum.json");
        case SpectrumFormat::Png:
            return QStringLiteral(".spectrum.png");
        case SpectrumFormat::Svg:
            return QStringLiteral(".spectrum.svg");
        default:
            return QStringLiteral(".spectrum.csv");
        }
    }
    bool binary() const override { return options_.format == SpectrumFormat::Png; }

    // Returns true with module_ still null for CSV, JSON and text, which do not use it. Returns
    // false, with the reason in why, when a picture is asked for and the module cannot be loaded.
    bool load(QString& why) {
        if (!picture())
            return true;
        module_ = pictureModule(why);
        return module_ != nullptr;
    }

private:
    bool picture() const {
        return options_.format == SpectrumFormat::Png || options_.format == SpectrumFormat::Svg;
    }

    // picture is a copy, so svg can be set here for both callers. The module reports a failure by
    // empty bytes and a text, and the message built from it names the output, not the recording.
    void draw(KelvaneSpectrumPicture picture, const QString& output, Product& product) const {
        picture.svg = options_.format == SpectrumFormat::Svg;
        QString error;
        module_->spectrum(picture, product.bytes, error);
        if (product.bytes.isEmpty())
            product.error = messages::cannotWrite(output, error);
    }

    // The column names: frequency in Hz (or cycles per sample), the amplitude
    // in counts and in the recording's units (named as export names them), the level.
    static QByteArray csv(const Recording& recording, const analysis::Spectrum& s,
                          double unitsPerCount) {
        // Decides between four columns and three, in the header and again in each row, so that
        // both agree.
        const bool owf = recording.kind == FileKind::Owf;
        const std::string units = exporting::readableName(recording.units().toStdString());
        std::string out = s.inHertz ? "frequency_hz" : "frequency_cycles_per_sample";
        out += ",amplitude_counts";
        if (owf)
            out +=
                ',' + exporting::csvField(units.empty() ? "amplitude_value" : "amplitude_" + units);
        out += ",level_dbfs\n";
        // 80 bytes a row is an estimate that spares regrowth; the string still grows for longer
        // rows.
        out.reserve(out.size() + s.amplitude.size() * 80);
        for (std::size_t k = 0; k < s.amplitude.size(); ++k) {
            exporting::appendNumber(out, s.frequency(static_cast<double>(k)));
            out += ',';
            exporting::appendNumber(out, s.amplitude[k]);
            if (owf) {
                out += ',';
                // Without a factor the field stays empty but keeps its commas, as in
                // frequency,amplitude,,level, so the level remains in the fourth column.
                if (unitsPerCount != 0)
                    exporting::appendNumber(
                        out, analysis::magnitudeValue(s.amplitude[k], unitsPerCount));
            }
            out += ',';
            exporting::appendNumber(out, analysis::dbfs(s.amplitude[k], s.fullScale));
            out += '\n';
        }
        return QByteArray::fromStdString(out);
    }

    // Unlike in csv(), the kind of file plays no part: amplitude_value is there for WAV too, and
    // is null without a factor. The keys are therefore fixed, apart from the name of the
    // frequency.
    QByteArray json(const Recording& recording, const analysis::Spectrum& s,
                    double unitsPerCount) const {
        // Builds one named array by asking valueOf for each bin. The arrays all have
        // s.amplitude.size() entries, so index k means the same bin in each.
        auto column = [&](const char* name, auto&& valueOf) {
            std::string out = std::string("\"") + name + "\":[";
            for (std::size_t k = 0; k < s.amplitude.size(); ++k) {
                if (k > 0)
                    out += ',';
                out += jsonNumber(valueOf(k));
            }
            return out + ']';
        };
        std::string out =
            "{\"file\":" + exporting::jsonString(platform::displayText(recording.name));
        out += ",\"window\":" + exporting::jsonString(analysis::windowName(s.window).toStdString());
        out += ",\"size\":" + std::to_string(s.size);
        out += ",\"segments\":" + std::to_string(s.segments);
        out += ',' + column(s.inHertz ? "frequency_hz" : "frequency_cycles_per_sample",
                            [&](std::size_t k) { return s.frequency(static_cast<double>(k)); });
        out += ',' + column("amplitude_counts", [&](std::size_t k) { return s.amplitude[k]; });
        if (unitsPerCount != 0)
            out += ',' + column("amplitude_value", [&](std::size_t k) {
                       return analysis::magnitudeValue(s.amplitude[k], unitsPerCount);
                   });
        else
            out += ",\"amplitude_value\":null";
        out += ',' + column("level_dbfs", [&](std::size_t k) {
                   return analysis::dbfs(s.amplitude[k], s.fullScale);
               });
        out += ",\"peaks\":[";
        const auto peaks = analysis::peaksOf(s, options_.peaks);
        for (std::size_t i = 0; i < peaks.size(); ++i) {
            const analysis::Peak& p = peaks[i];
            out += i > 0 ? ",{" : "{";
            // p.bin can lie between two bins after the parabola fit, which is why frequency()
            // takes a double and not an index.
            out +=
                std::string(s.inHertz ? "\"frequency_hz\":" : "\"frequency_cycles_per_sample\":") +
                jsonNumber(s.frequency(p.bin));
            out += ",\"amplitude_counts\":" + jsonNumber(p.amplitude);
            out += ",\"amplitude_value\":" +
                   (unitsPerCount != 0
                        ? jsonNumber(analysis::magnitudeValue(p.amplitude, unitsPerCount))
                        : "null");
            out += ",\"level_dbfs\":" + jsonNumber(p.level) + '}';
        }
        return QByteArray::fromStdString(out + "]}\n");
    }

    // The largest peaks, one a line: frequency, amplitude, level.
    QByteArray peaksText(const Recording& recording, const analysis::Spectrum& s,
                         double unitsPerCount) const {
        QString out = QString::fromStdString(platform::displayText(recording.name)) + u'\n';
        const std::vector<analysis::Peak> peaks = analysis::peaksOf(s, options_.peaks);
        // Says so when no peak was found; a request for zero peaks gives just the name line.
        if (peaks.empty() && options_.peaks > 0)
            out += QStringLiteral("  ") + analysis::NO_PEAKS + u'\n';
        for (const analysis::Peak& p : peaks) {
            const double f = s.frequency(p.bin);
            // The amplitude falls back in steps: a value in units where there is a factor, else a
            // bare number for float samples, else a number of counts. The level has one decimal
            // and U+2212 for the hyphen, so -6.02 shows as 6.0 behind a true minus sign.
            out += QStringLiteral("  ") +
                   (s.inHertz ? analysis::siText(f, QStringLiteral("Hz"))
                              : analysis::plainText(f, 6) + QStringLiteral(" /sample")) +
                   QStringLiteral("  ") +
                   (unitsPerCount != 0
                        ? analysis::siText(analysis::magnitudeValue(p.amplitude, unitsPerCount),
                                           recording.units())
                        : analysis::plainText(p.amplitude, 6) +
                              (recording.sampleFormat.startsWith(QLatin1String("float"))
                                   ? QString() // the file's own values
                                   : QStringLiteral(" counts"))) +
                   QStringLiteral("  ") +
                   QString::number(p.level, 'f', 1).replace(u'-', QChar(0x2212)) +
                   QStringLiteral(" dBFS\n");
        }
        return out.toUtf8();
    }

    SpectrumOptions options_;
    // Not owned; set by load() for the picture formats and null for the others.
    const PictureModule* module_ = nullptr;
};

} // namespace

// Returns null with the reason in why when the drawing module is needed and cannot be loaded, so a
// command that is handed out is ready for make().
std::unique_ptr<OutputCommand> spectrumCommand(const SpectrumOptions& options, QString& why) {
    auto command = std::make_unique<SpectrumCommand>(options);
    if (!command->load(why))
        return nullptr;
    return command;
}

// A null name means that no format was given and yields CSV. An empty but non-null name yields
// nullopt like any unknown text, and case counts: PNG is not png.
std::optional<SpectrumFormat> spectrumFormat(const QString& name) {
    if (name.isNull() || name == QLatin1String("csv"))
        return SpectrumFormat::Csv;
    if (name == QLatin1String("json"))
        return SpectrumFormat::Json;
    if (name == QLatin1String("png"))
        return SpectrumFormat::Png;
    if (name == QLatin1String("svg"))
        return SpectrumFormat::Svg;
    if (name == QLatin1String("text"))
        return SpectrumFormat::Text;
    return std::nullopt;
}

} // namespace kelvane::cli

namespace kelvane::cli {

namespace {

// Turns the command line into SpectrumOptions, refusing bad combinations and numbers before a job
// is made, and leaves the inputs and outputs to runOutputCommand(). Window, size and peaks keep
// their defaults when not given.
int runSpectrum(Invocation& call) {
    SpectrumOptions options;
    options.span = call.span;
    options.spectrogram = call.isSet("spectrogram");
    const QString formatValue = call.value("format");
    // --spectrogram alone turns a missing format into png, while --spectrogram --format csv stays
    // csv and is refused just below. The result is dereferenced without a test, so each name
    // listed for the option in SPECTRUM_COMMAND has to be known to spectrumFormat().
    options.format = *spectrumFormat(
        formatValue.isNull() && options.spectrogram ? QStringLiteral("png") : formatValue);
    if (options.spectrogram && options.format != SpectrumFormat::Png &&
        options.format != SpectrumFormat::Svg)
        return call.usageError(QStringLiteral("--spectrogram draws a picture: png or svg"));
    if (call.isSet("window"))
        options.window = *analysis::windowNamed(call.value("window"));
    if (call.isSet("size")) {
        bool ok = false;
        const qlonglong n = call.value("size").toLongLong(&ok);
        // The shift binds tighter than the comparison, so the ceiling is 16777216: 1 is refused, 2
        // and 16777216 pass, 16777217 is refused. The test comes before the cast, which would turn
        // a negative n into a huge size.
        if (!ok || n < 2 || n > 1 << 24)
            return call.usageError(
                QStringLiteral("--size takes a segment size of at least 2 samples"));
        options.segment = static_cast<std::size_t>(n);
    }
    if (call.isSet("peaks")) {
        bool ok = false;
        const int k = call.value("peaks").toInt(&ok);
        if (!ok || k < 1)
            return call.usageError(QStringLiteral("--peaks takes a whole number of at least 1"));
        options.peaks = static_cast<std::size_t>(k);
    }
    // Text without -o goes to standard output; with -o it goes to OUT like the other formats.
    const bool toStdout = options.format == SpectrumFormat::Text && call.output.isNull();
    QString why;
    // A null job is passed on together with why, which then holds the reason.
    auto job = spectrumCommand(options, why);
    return runOutputCommand(call, std::move(job), why, toStdout);
}

} // namespace

// Declared extern first, for the external linkage that the const definition alone would not have.
extern const Command SPECTRUM_COMMAND;
const Command SPECTRUM_COMMAND = {
    .name = "spectrum",
    .summary = "the amplitude spectrum of each OWF or WAV FILE (or a span of it)",
    .usage = "[--window W] [--size N] [--from S --to S | --first I --last I] [--channel N] "
             "[--expr EXPR] [FILTER...] [--format csv|json|png|svg|text] [--peaks K] "
             "[--spectrogram] [-o OUT] "
             "[-f] [-j N] [--quiet] FILE...",
    .description =
        "The span's samples times the window, transformed (the mean stays, at 0 Hz); with "
        "--size the segments of N samples, each starting N/2 (rounded down) after the one "
        "before, are averaged (Welch). Peaks are the bins above both neighbours, largest first, "
        "refined by a parabola. The spectrogram takes segments of N (512 by default) with a "
        "hop of N/4.",
    .options = {{0,
                 "window",
                 "W",
                 "the window function",
                 "hann",
                 {"hann", "hamming", "blackman-harris", "flattop", "rectangular"}},
                {0, "size", "N", "segments of N samples, averaged",
                 "one segment of the whole span (spectrogram: 512)"},
                {0,
                 "format",
                 "F",
                 "the output's format; text prints the largest peaks",
                 "csv (png with --spectrogram)",
                 {"csv", "json", "png", "svg", "text"}},
                {0, "peaks", "K", "the K largest peaks in text and JSON", "5"},
                {0, "spectrogram", "", "draw the spectrogram (png or svg)"}},
    .shared = SHARED_BATCH | SHARED_SPAN | SHARED_CHANNEL | SHARED_FILTERS | SHARED_EXPR,
    .output = "FILE.spectrum.csv (or .json, .png, .svg) beside each FILE, or OUT; with "
              "--format text the peaks on standard output.",
    .exitStatus = "0 every file done\n1 some file failed (a span shorter than 2 samples, a "
                  "segment larger than the span), or an output could not be written\n2 usage "
                  "error",
    .examples = {"kelvane-cli spectrum --format text --peaks 3 trace.owf",
                 "kelvane-cli spectrum --spectrogram --size 1024 -o sweep.png sweep.owf"},
    .run = runSpectrum,
};

} // namespace kelvane::cli
