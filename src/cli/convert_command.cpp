/*
 * Checks the multiplier, then makes a WAV image in memory from each OWF recording. runConvert()
 * builds the converter from the options and hands it to runOutputCommand(), together with the
 * reason if building failed. For each recording, make() takes one of three paths: a span's samples
 * alone, a derived recording's values turned back into counts, or the file's own samples. Each
 * path ends in a Product holding either the bytes and report lines or an error. The converter
 * keeps only the multiplier and the span, and its methods are const.
 */
#include "cli/commands.h"
#include "cli/output_batch.h"

#include "conversion/wav_conversion.h"
#include "reading/messages.h"

#include <algorithm>

namespace kelvane::cli {

namespace {

class Convert final : public OutputCommand {
public:
    Convert(int multiplier, const analysis::SpanRequest& span)
        : multiplier_(multiplier), span_(span) {}
    bool accepts(const Recording& recording) const override {
        return recording.ok && recording.kind == FileKind::Owf;
    }
    Product make(const Recording& recording, const QString&) const override {
        // A span by time or by either index takes this path, ahead of the derived case, so a
        // derived recording with a span is handled here too.
        if (span_.byTime() || span_.first || span_.last) {
            // The span's samples alone, as the waveform window exports them.
            QString why;
            // Resolves the request against this recording's length and sample period, since the
            // same request can mean different samples in another file.
            const auto span = analysis::spanFor(span_, recording.samples.size(),
                                                recording.secondsPerSample(), why);
            if (!span)
                return {{}, {}, recording.name + QStringLiteral(": ") + why};
            const auto image =
                conversion::spanWav(recording, span->first, span->last, multiplier_, why);
            if (!image)
                return {{}, {}, why};
            return {image->bytes, conversion::writtenLines(*image), std::nullopt};
        }
        // Only the whole-recording paths need the rate here; a period that gives none ends the
        // file with an error before any samples are converted.
        const auto rate = conversion::sampleRate(recording.owf.SEC_PER_SAMPLE);
        if (!rate)
            return {{}, {}, messages::invalidSamplePeriod(recording.name)};
        QString why;
        if (recording.derived()) {
            // Values back to counts; zeros past the end, as for the file's own samples.
            int clipped = 0;
            std::vector<std::int16_t> counts =
                conversion::derivedCounts(recording, recording.samples, multiplier_, clipped);
            // Only pads: resizing without the test would cut off the samples of a longer
            // recording.
            if (counts.size() < static_cast<std::size_t>(conversion::SAMPLES_WRITTEN))
                counts.resize(conversion::SAMPLES_WRITTEN, 0);
            // derivedCounts() was already given the multiplier, so 1 is passed here; passing
            // multiplier_ again would apply it twice. The number of clipped samples is known only
            // from that earlier step and is copied into the image for the report lines.
            conversion::WavImage image = conversion::buildWav(*rate, counts, 1);
            image.clipped = clipped;
            return {image.bytes, conversion::writtenLines(image), std::nullopt};
        }
        const auto image = conversion::convertedWav(*rate, recording.samples, multiplier_, why);
        if (!image)
            return {{}, {}, recording.name + QStringLiteral(": ") + why};
        return {image->bytes, conversion::writtenLines(*image), std::nullopt};
    }
    QString extension() const override { return QStringLiteral(".wav"); }

private:
    int multiplier_;
    analysis::SpanRequest span_;
};

} // namespace

std::unique_ptr<OutputCommand> convertCommand(const QString& multiplier,
                                              const analysis::SpanRequest& span, QString& why) {
    int value = conversion::DEFAULT_MULTIPLIER;
    // Null means the option was not given and leaves the default. An empty but non-null value goes
    // on to toInt(), which fails on it.
    if (!multiplier.isNull()) {
        bool ok = false;
        value = multiplier.toInt(&ok);
        const auto& allowed = conversion::MULTIPLIERS;
        // Being a number is not enough: 48 parses but is not in the list, so it is refused like
        // "abc".
        if (!ok || std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
            why = QStringLiteral("the multiplier must be one of 1 2 4 8 16 32 64");
            return nullptr;
        }
    }
    return std::make_unique<Convert>(value, span);
}

} // namespace kelvane::cli

namespace kelvane::cli {

namespace {

// On a bad multiplier `job` is null and `why` holds the reason; both are passed on as they are.
int runConvert(Invocation& call) {
    QString why;
    auto job = convertCommand(call.value("multiplier"), call.span, why);
    return runOutputCommand(call, std::move(job), why);
}

} // namespace

// Gives the const object external linkage, without which the command table could not link to it.
extern const Command CONVERT_COMMAND;
// The "32" and the value list here serve the help and the completion; convertCommand() goes by
// DEFAULT_MULTIPLIER and MULTIPLIERS, so a change to one has to be made in the other, and in the
// error text.
const Command CONVERT_COMMAND = {
    .name = "convert",
    .summary = "write each OWF FILE as a mono 16-bit WAV file",
    .usage = "[-m N] [--from S --to S | --first I --last I] [--channel N] [FILTER...] [-o OUT] "
             "[-f] [-j N] [--quiet] FILE...",
    .description = "Each OWF recording becomes a WAV file at its sample rate, each sample a "
                   "count times the ADC multiplier: every sample, zeros after the recording's up "
                   "to 60000, "
                   "or with a span its samples alone. WAV files and files of other types are "
                   "refused.",
    .options =
        {{'m', "multiplier", "N", "ADC multiplier", "32", {"1", "2", "4", "8", "16", "32", "64"}}},
    .shared = SHARED_BATCH | SHARED_SPAN | SHARED_CHANNEL | SHARED_FILTERS,
    .output = "FILE.wav beside each FILE (or OUT), its name and the data points written on "
              "standard output. An existing file is kept unless -f is given.",
    .exitStatus = "0 every file converted\n1 some file failed, or an output could not be "
                  "written\n2 usage error",
    .examples = {"kelvane-cli convert -m 64 *.owf", "find . -name '*.owf' -print0 | "
                                                    "kelvane-cli convert --files-from - --null"},
    .run = runConvert,
};

} // namespace kelvane::cli
