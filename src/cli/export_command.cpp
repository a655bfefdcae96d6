#include "cli/commands.h"
#include "cli/output_batch.h"

#include "export/recording_export.h"

namespace kelvane::cli {

namespace {

class Export final : public OutputCommand {
public:
    Export(bool json, const analysis::SpanRequest& span) : json_(json), span_(span) {}
    Product make(const Recording& recording, const QString&) const override {
        if (!span_.byTime() && !span_.first && !span_.last)
            return {
                json_ ? exporting::json(recording) : exporting::csv(recording), {}, std::nullopt};
        QString why;
        const auto span =
            analysis::spanFor(span_, recording.samples.size(), recording.secondsPerSample(), why);
        if (!span)
            return {{}, {}, recording.name + QStringLiteral(": ") + why};
        return {json_ ? exporting::json(recording, span->first, span->last)
                      : exporting::csv(recording, span->first, span->last),
                {},
                std::nullopt};
    }
    QString extension() const override {
        return json_ ? QStringLiteral(".json") : QStringLiteral(".csv");
    }
    bool binary() const override { return false; }

private:
    bool json_;
    analysis::SpanRequest span_;
};

} // namespace

std::unique_ptr<OutputCommand> exportCommand(const QString& format,
                                             const analysis::SpanRequest& span, QString& why) {
    if (format.isNull() || format == QLatin1String("csv"))
        return std::make_unique<Export>(false, span);
    if (format == QLatin1String("json"))
        return std::make_unique<Export>(true, span);
    why = QStringLiteral("--format takes csv or json");
    return nullptr;
}

} // namespace kelvane::cli

namespace kelvane::cli {

namespace {

int runExport(Invocation& call) {
    QString why;
    auto job = exportCommand(call.value("format"), call.span, why);
    return runOutputCommand(call, std::move(job), why);
}

} // namespace

extern const Command EXPORT_COMMAND;
const Command EXPORT_COMMAND = {
    .name = "export",
    .summary = "write the samples of each OWF or WAV FILE as CSV or JSON",
    .usage = "[--format csv|json] [--from S --to S | --first I --last I] [-o OUT] [-f] [-j N] "
             "[--quiet] FILE...",
    .description = "The samples that the listing takes (or those of the span): as CSV, a row a "
                   "sample with its index, its time in seconds, its count and its value in the "
                   "recording's units; as JSON, the header's fields and the samples.",
    .options = {{0, "format", "F", "the output's format", "csv", {"csv", "json"}}},
    .shared = SHARED_BATCH | SHARED_SPAN,
    .output = "FILE.csv or FILE.json beside each FILE, or OUT (- for standard output). The "
              "names written go to standard output.",
    .exitStatus = "0 every file exported\n1 some file failed, or an output could not be "
                  "written\n2 usage error",
    .examples = {"kelvane-cli export --format json -o - trace.owf | jq .header"},
    .run = runExport,
};

} // namespace kelvane::cli
