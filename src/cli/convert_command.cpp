#include "cli/commands.h"
#include "cli/output_batch.h"

#include "conversion/wav_conversion.h"
#include "reading/messages.h"

#include <algorithm>

namespace kelvane::cli {

namespace {

class Convert final : public OutputCommand {
public:
    explicit Convert(int multiplier) : multiplier_(multiplier) {}
    bool accepts(const Recording& recording) const override {
        return recording.ok && recording.kind == FileKind::Owf;
    }
    Product make(const Recording& recording, const QString&) const override {
        const auto rate = conversion::sampleRate(recording.owf.SEC_PER_SAMPLE);
        if (!rate)
            return {{}, {}, messages::invalidSamplePeriod(recording.name)};
        // The samples start the read's buffer, which is zero past them.
        const conversion::WavImage image =
            conversion::buildWav(*rate, recording.samples.data(), multiplier_);
        return {image.bytes, conversion::writtenLines(image), std::nullopt};
    }
    QString extension() const override { return QStringLiteral(".wav"); }

private:
    int multiplier_;
};

} // namespace

std::unique_ptr<OutputCommand> convertCommand(const QString& multiplier, QString& why) {
    int value = conversion::DEFAULT_MULTIPLIER;
    if (!multiplier.isNull()) {
        bool ok = false;
        value = multiplier.toInt(&ok);
        const auto& allowed = conversion::MULTIPLIERS;
        if (!ok || std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
            why = QStringLiteral("the multiplier must be one of 1 2 4 8 16 32 64");
            return nullptr;
        }
    }
    return std::make_unique<Convert>(value);
}

} // namespace kelvane::cli

namespace kelvane::cli {

namespace {

int runConvert(Invocation& call) {
    QString why;
    auto job = convertCommand(call.value("multiplier"), why);
    return runOutputCommand(call, std::move(job), why);
}

} // namespace

extern const Command CONVERT_COMMAND;
const Command CONVERT_COMMAND = {
    .name = "convert",
    .summary = "write each OWF FILE as a mono 16-bit WAV file",
    .usage = "[-m N] [-o OUT] [-f] [-j N] [--quiet] FILE...",
    .description = "Each OWF recording becomes a WAV file at its sample rate, each sample a "
                   "count times the ADC multiplier. WAV files and files of other types are "
                   "refused.",
    .options =
        {{'m', "multiplier", "N", "ADC multiplier", "32", {"1", "2", "4", "8", "16", "32", "64"}}},
    .shared = SHARED_BATCH,
    .output = "FILE.wav beside each FILE (or OUT), its name and the data points written on "
              "standard output. An existing file is kept unless -f is given.",
    .exitStatus = "0 every file converted\n1 some file failed, or an output could not be "
                  "written\n2 usage error",
    .examples = {"kelvane-cli convert -m 64 *.owf", "find . -name '*.owf' -print0 | "
                                                    "kelvane-cli convert --files-from - --null"},
    .run = runConvert,
};

} // namespace kelvane::cli
