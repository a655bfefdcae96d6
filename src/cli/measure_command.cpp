#include "cli/measure_command.h"

#include "analysis/measurement.h"
#include "analysis/measurement_record.h"
#include "analysis/si_text.h"
#include "cli/batch.h"
#include "cli/command.h"
#include "export/recording_export.h"
#include "platform/files.h"
#include "reading/messages.h"
#include "reading/readers.h"
#include "reading/text_view.h"

#include <QCoreApplication>

#include <charconv>
#include <cmath>
#include <memory>
#include <optional>

namespace kelvane::cli {

namespace {

using analysis::FieldValue;
using analysis::Measurement;
using analysis::RECORD_FIELDS;

std::string csvRecord(const std::vector<FieldValue>& values) {
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            line += ',';
        const FieldValue& v = values[i];
        line += v.kind == FieldValue::Text ? exporting::csvText(v.text) : v.text;
    }
    return line + '\n';
}

std::string jsonRecord(const std::vector<FieldValue>& values) {
    std::string line = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            line += ',';
        line += '"';
        line += RECORD_FIELDS[i];
        line += "\":";
        const FieldValue& v = values[i];
        line += v.kind == FieldValue::Text     ? exporting::jsonString(v.text)
                : v.kind == FieldValue::Number ? v.text
                                               : "null";
    }
    return line + "}\n";
}

// A readable block, with units and SI prefixes as the window's panel shows them.
std::string textRecord(const Recording& recording, const Measurement& m) {
    using analysis::siText;
    const bool owf = recording.kind == FileKind::Owf;
    const QString units = owf ? recording.units() : QString();
    const QString timeUnit = m.inSeconds ? QStringLiteral("s") : QStringLiteral(" samples");
    auto timeText = [&](std::optional<double> t) {
        return m.inSeconds ? siText(t, QStringLiteral("s")) : analysis::plainText(t) + timeUnit;
    };
    auto both = [&](std::optional<double> counts, std::optional<double> value) {
        QString line = analysis::plainText(counts, 10) + QStringLiteral(" counts");
        if (value)
            line += QStringLiteral("    ") + siText(value, units);
        return line;
    };
    QString block = QString::fromStdString(platform::displayText(recording.name)) + u'\n';
    auto row = [&block](const char* name, const QString& value) {
        block += QStringLiteral("  %1 %2\n").arg(QString::fromLatin1(name), -14).arg(value);
    };
    row("format", owf ? QStringLiteral("OWF") : QStringLiteral("WAV"));
    if (owf) {
        row("serial",
            QString::fromStdString(exporting::readableName(fieldText(recording.owf.SER_NUM))));
        row("units", units.isEmpty() ? analysis::NO_VALUE : units);
        row("units/count", analysis::plainText(recording.unitsPerCount() != 0
                                                   ? std::optional(recording.unitsPerCount())
                                                   : std::nullopt));
    }
    row("span", QStringLiteral("samples %1 to %2").arg(m.span.first).arg(m.span.last));
    row("samples", QString::number(m.counts.samples));
    row("duration", timeText(m.duration));
    row("min", both(m.counts.min, m.minValue));
    row("max", both(m.counts.max, m.maxValue));
    row("peak to peak", both(m.counts.peakToPeak, m.peakToPeakValue));
    row("mean", both(m.counts.mean, m.meanValue));
    row("rms", both(m.counts.rms, m.rmsValue));
    row("ac rms", both(m.counts.acRms, m.acRmsValue));
    row("frequency", m.inSeconds ? siText(m.frequency, QStringLiteral("Hz"))
                                 : analysis::plainText(m.frequency) + QStringLiteral(" / sample"));
    row("period", timeText(m.period));
    row("duty cycle", m.duty ? QString::number(*m.duty * 100, 'f', 2) + QStringLiteral(" %")
                             : analysis::NO_VALUE);
    row("rise time", timeText(m.riseTime));
    row("fall time", timeText(m.fallTime));
    return block.toStdString() + '\n';
}

JobResult measureOne(const QString& input, const MeasureOptions& options) {
    JobResult result;
    auto fail = [&result](const QString& why) {
        result.err = platform::displayText(why) + '\n';
        result.ok = false;
        return result;
    };
    thread_local const auto state = std::make_unique<ReadState>();
    QString why;
    const auto read = readWhole(input, *state, why);
    if (!read)
        return fail(why);
    const Recording& recording = *read;
    const auto measured = analysis::measureRecording(recording, options.span, why);
    if (!measured)
        return fail(input + QStringLiteral(": ") + why);
    const Measurement& m = *measured;
    switch (options.format) {
    case RecordFormat::Text:
        result.out = textRecord(recording, m);
        break;
    case RecordFormat::Csv:
        result.out = csvRecord(analysis::recordOf(recording, m));
        break;
    case RecordFormat::Json:
        result.out = jsonRecord(analysis::recordOf(recording, m));
        break;
    }
    return result;
}

std::string csvHeader() {
    std::string line;
    for (const char* field : RECORD_FIELDS) {
        if (!line.empty())
            line += ',';
        line += field;
    }
    return line + '\n';
}

} // namespace

std::optional<RecordFormat> recordFormat(const QString& name) {
    if (name.isNull() || name == QLatin1String("text"))
        return RecordFormat::Text;
    if (name == QLatin1String("csv"))
        return RecordFormat::Csv;
    if (name == QLatin1String("json"))
        return RecordFormat::Json;
    return std::nullopt;
}

int runMeasure(const InputNames& inputs, const MeasureOptions& options, StdStream& out,
               StdStream& err) {
    // To a file: all or nothing, written as the records come.
    const bool toFile = !options.output.isEmpty() && options.output != QLatin1String("-");
    platform::OutputFile file;
    std::optional<platform::WriteError> failed;
    if (toFile) {
        if (!options.force && platform::regularFileExists(options.output)) {
            err.putText(platform::displayText(options.output + QStringLiteral(" exists")) + '\n');
            return 1;
        }
        failed = file.open(options.output,
                           options.force ? platform::Existing::Replace : platform::Existing::Keep);
    }
    std::string pending;
    auto put = [&](const std::string& text) {
        if (!toFile) {
            out.putText(text);
            return;
        }
        pending += text;
        if (pending.size() >= (1 << 16) && !failed) {
            failed = file.write(pending);
            pending.clear();
        }
    };
    if (options.format == RecordFormat::Csv && options.header)
        put(csvHeader());
    bool allOk = true;
    if (!failed) {
        const int total = static_cast<int>(inputs.size());
        runOrdered(
            total, options.jobs > 0 ? options.jobs : defaultWorkers(total),
            [&](int i) {
                try {
                    return measureOne(inputs[static_cast<std::size_t>(i)], options);
                } catch (const std::exception& e) {
                    return JobResult{{},
                                     platform::displayText(inputs[static_cast<std::size_t>(i)]) +
                                         ": " + e.what() + '\n',
                                     false,
                                     {}};
                }
            },
            [&](int, const JobResult& result) {
                put(result.out);
                err.putText(result.err);
                allOk = allOk && result.ok;
            });
    }
    if (toFile) {
        if (!failed && !pending.empty())
            failed = file.write(pending);
        if (!failed)
            failed = file.commit();
        if (failed) {
            const QString text = failed->code == EEXIST && !options.force
                                     ? options.output + QStringLiteral(" exists")
                                     : messages::cannotWrite(options.output, failed->reason);
            err.putText(platform::displayText(text) + '\n');
            return 1;
        }
    }
    return allOk ? 0 : 1;
}

} // namespace kelvane::cli

namespace kelvane::cli {

namespace {

int runMeasureCommand(Invocation& call) {
    MeasureOptions options;
    options.format = *recordFormat(call.value("format"));
    options.header = !call.isSet("no-header");
    options.span = call.span;
    options.output = call.output.isNull() ? QString() : outputName(call.output);
    options.force = call.force;
    options.jobs = call.jobs;
    const QCoreApplication app(call.argc, call.argv);
    InputNames inputs;
    if (const auto status = call.gatherInputs(inputs))
        return *status;
    return runMeasure(inputs, options, call.out, call.err);
}

} // namespace

extern const Command MEASURE_COMMAND;
const Command MEASURE_COMMAND = {
    .name = "measure",
    .summary = "the statistics and timing of each OWF or WAV FILE (or a span of it)",
    .usage = "[--format text|csv|json] [--from S --to S | --first I --last I] [--no-header] "
             "[-o OUT] [-f] [-j N] FILE...",
    .description =
        "One record a file, in the order of the files, as each is ready: file, format, serial, "
        "units, units_per_count, samples, duration_s, min, max, peak_to_peak, mean, rms, "
        "ac_rms, their values in units, frequency_hz, period_s, duty_cycle, rise_time_s, "
        "fall_time_s.",
    .options = {{0,
                 "format",
                 "F",
                 "a readable block, CSV with a header row, or JSON Lines",
                 "text",
                 {"text", "csv", "json"}},
                {0, "no-header", "", "no header row in CSV"}},
    .shared = SHARED_BATCH | SHARED_SPAN,
    .output = "The records on standard output, or all of them in OUT. A file that fails "
              "gives its error on standard error and no record.",
    .exitStatus = "0 every file measured\n1 some file failed, or the output could not be "
                  "written\n2 usage error",
    .examples = {"kelvane-cli measure --format csv *.owf > table.csv",
                 "kelvane-cli measure --from 0.1 --to 0.2 trace.owf"},
    .run = runMeasureCommand,
};

} // namespace kelvane::cli
