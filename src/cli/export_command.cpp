/*
 * Writes the samples of recordings as CSV, JSON or .npy. runExport passes the parsed options to
 * exportCommand, which refuses combinations that do not fit and otherwise builds an Export job for
 * runOutputCommand. For a recording, make settles the range of samples and returns a Product whose
 * write function produces the bytes when it is called with a sink. The job's settings are fixed by
 * its constructor and make is const, so nothing carries over from one recording to the next.
 */
#include "cli/commands.h"
#include "cli/output_batch.h"

#include "export/npy_export.h"
#include "export/recording_export.h"

namespace kelvane::cli {

namespace {

enum class ExportFormat { Csv, Json, Npy };

class Export final : public OutputCommand {
public:
    Export(ExportFormat format, const analysis::SpanRequest& span, bool values, bool allChannels)
        : format_(format), span_(span), values_(values), allChannels_(allChannels) {}
    Product make(const Recording& recording, const QString&) const override {
        const std::size_t frames = recording.frames();
        // Both ends are inclusive: 1000 frames give 0 to 999. Without frames last stays 0, because
        // frames - 1 would wrap round to a huge unsigned number, so the code below has to ask for
        // frames() again to tell an empty recording from one of a single sample.
        std::size_t first = 0, last = frames == 0 ? 0 : frames - 1;
        // Without a span option spanFor is not called at all, so an empty recording can still be
        // exported whole.
        const bool spanned = span_.byTime() || span_.first || span_.last;
        if (spanned) {
            QString why;
            const auto span = analysis::spanFor(span_, frames, recording.secondsPerSample(), why);
            // A failure fills in the reason and leaves the other two fields empty. The recording's
            // name goes in front, so that in a batch the message tells which file it is about.
            if (!span)
                return {{}, {}, recording.name + QStringLiteral(": ") + why};
            first = span->first;
            last = span->last;
        }
        Product product;
        // Everything is captured by value, since write may run after make has returned: the
        // closure has its own copy of the recording and the settings and needs neither the
        // caller's reference nor this object.
        product.write = [format = format_, values = values_, allChannels = allChannels_, spanned,
                         recording, first, last](const exporting::ByteSink& sink) {
            switch (format) {
            case ExportFormat::Csv:
                return exporting::writeCsv(recording, first, last, allChannels, sink);
            case ExportFormat::Json: {
                // JSON Lines with --channel all: an object a channel.
                const int channels = allChannels ? recording.channelCount() : 1;
                // writeJson takes the end as one past the last sample, where writeCsv takes the
                // last sample itself: 0 to 999 becomes 0 and 1000. An empty recording without a
                // span gets 0, as last + 1 would claim one sample.
                const std::size_t end = recording.frames() == 0 && !spanned ? 0 : last + 1;
                // Channels count from 1, and 0 is passed without --channel all. The first write
                // that fails ends the loop.
                for (int c = 1; c <= channels; ++c)
                    if (!exporting::writeJson(recording, first, end, spanned, allChannels ? c : 0,
                                              sink))
                        return false;
                return true;
            }
            case ExportFormat::Npy: {
                exporting::NpyRequest request;
                request.first = first;
                // writeNpy takes a number of samples: 100 to 199 are 199 - 100 + 1 = 100. An empty
                // recording needs its own 0, as the formula would give 1.
                request.count = recording.frames() == 0 ? 0 : last - first + 1;
                request.values = values;
                request.columns = allChannels;
                return exporting::writeNpy(recording, request, sink);
            }
            }
            return true;
        };
        return product;
    }
    QString extension() const override {
        switch (format_) {
        case ExportFormat::Json:
            return QStringLiteral(".json");
        case ExportFormat::Npy:
            return QStringLiteral(".npy");
        // CSV shares the default, so a format added to the enum without a case here would be named
        // .csv.
        default:
            return QStringLiteral(".csv");
        }
    }
    bool binary() const override { return format_ == ExportFormat::Npy; }
    bool readsByBlocks() const override { return true; }

private:
    ExportFormat format_;
    analysis::SpanRequest span_;
    bool values_;
    bool allChannels_;
};

} // namespace

// A null result comes with its reason in `why`; the caller owns the job otherwise.
std::unique_ptr<OutputCommand> exportCommand(const QString& format,
                                             const analysis::SpanRequest& span, bool values,
                                             bool allChannels, QString& why) {
    ExportFormat chosen = ExportFormat::Csv;
    if (format == QLatin1String("json")) {
        chosen = ExportFormat::Json;
    } else if (format == QLatin1String("npy")) {
        // A null format, the option not given, passes this test and keeps CSV.
        chosen = ExportFormat::Npy;
    } else if (!format.isNull() && format != QLatin1String("csv")) {
        why = QStringLiteral("--format takes csv, json or npy");
        return nullptr;
    }
    // Has to follow the choice of format, since --values is refused for CSV taken by default just
    // as for CSV asked for by name.
    if (values && chosen != ExportFormat::Npy) {
        why = QStringLiteral("--values goes with --format npy");
        return nullptr;
    }
    return std::make_unique<Export>(chosen, span, values, allChannels);
}

} // namespace kelvane::cli

namespace kelvane::cli {

namespace {

int runExport(Invocation& call) {
    QString why;
    auto job = exportCommand(call.value("format"), call.span, call.isSet("values"),
                             call.channel == ALL_CHANNELS, why);
    // A null job is not tested here: it is passed on with `why`, which exportCommand has filled in
    // by then.
    return runOutputCommand(call, std::move(job), why);
}

} // namespace

// The extern declaration gives the const object below a name that other source files can link to.
extern const Command EXPORT_COMMAND;
const Command EXPORT_COMMAND = {
    .name = "export",
    .summary = "write the samples of each OWF or WAV FILE as CSV, JSON or .npy",
    .usage = "[--format csv|json|npy] [--values] [--from S --to S | --first I --last I] "
             "[--channel N|all] [--expr EXPR] [FILTER...] [-o OUT] [-f] [-j N] [--quiet] FILE...",
    .description =
        "Every sample of the channel (or those of the span): as CSV, a row a sample with its "
        "index, its time in seconds, its count and its value in the recording's units; as "
        "JSON, the header's fields and the samples; as .npy (NumPy format 1.0), the samples "
        "in the type the file stores them in (<i2 for 8 and 16-bit PCM and OWF, <i4 for 24 "
        "and 32-bit PCM, <f4, <f8 for floats), or their values as <f8 with --values (always "
        "for filtered values or a formula's). With "
        "--channel all: CSV rows of each channel in turn with a channel column first, a JSON "
        "line a channel with a channel field, an .npy array of shape (samples, channels).",
    .options = {{0, "format", "F", "the output's format", "csv", {"csv", "json", "npy"}},
                {0, "values", "",
                 "with --format npy: the values as <f8 (counts x units per count for OWF, the "
                 "samples for WAV)"}},
    .shared = SHARED_BATCH | SHARED_SPAN | SHARED_CHANNELS | SHARED_FILTERS | SHARED_EXPR,
    .output = "FILE.csv, FILE.json or FILE.npy beside each FILE, or OUT (- for standard "
              "output). The names written go to standard output.",
    .exitStatus = "0 every file exported\n1 some file failed, or an output could not be "
                  "written\n2 usage error",
    .examples = {"kelvane-cli export --format json -o - trace.owf | jq .header",
                 "kelvane-cli export --format npy --channel all stereo.wav"},
    .run = runExport,
};

} // namespace kelvane::cli
