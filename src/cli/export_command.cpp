#include "cli/commands.h"
#include "cli/output_batch.h"

#include "export/recording_export.h"

namespace kelvane::cli {

namespace {

class Export final : public OutputCommand {
public:
    explicit Export(bool json) : json_(json) {}
    Product make(const Recording& recording, const QString&) const override {
        return {json_ ? exporting::json(recording) : exporting::csv(recording), {}, std::nullopt};
    }
    QString extension() const override {
        return json_ ? QStringLiteral(".json") : QStringLiteral(".csv");
    }
    bool binary() const override { return false; }

private:
    bool json_;
};

} // namespace

std::unique_ptr<OutputCommand> exportCommand(const QString& format, QString& why) {
    if (format.isNull() || format == QLatin1String("csv"))
        return std::make_unique<Export>(false);
    if (format == QLatin1String("json"))
        return std::make_unique<Export>(true);
    why = QStringLiteral("--format takes csv or json");
    return nullptr;
}

} // namespace kelvane::cli

namespace kelvane::cli {

namespace {

int runExport(Invocation& call) {
    QString why;
    auto job = exportCommand(call.value("format"), why);
    return runOutputCommand(call, std::move(job), why);
}

} // namespace

extern const Command EXPORT_COMMAND;
const Command EXPORT_COMMAND = {
    .name = "export",
    .summary = "write the samples of each OWF or WAV FILE as CSV or JSON",
    .usage = "[--format csv|json] [-o OUT] [-f] [-j N] [--quiet] FILE...",
    .description = "The samples that the listing takes: as CSV, a row a sample with its index, "
                   "its time in seconds, its count and its value in the recording's units; as "
                   "JSON, the header's fields and the samples.",
    .options = {{0, "format", "F", "the output's format", "csv", {"csv", "json"}}},
    .shared = SHARED_BATCH,
    .output = "FILE.csv or FILE.json beside each FILE, or OUT (- for standard output). The "
              "names written go to standard output.",
    .exitStatus = "0 every file exported\n1 some file failed, or an output could not be "
                  "written\n2 usage error",
    .examples = {"kelvane-cli export --format json -o - trace.owf | jq .header"},
    .run = runExport,
};

} // namespace kelvane::cli
