/*
 * Measures recordings and writes one record for each file, channel or marker span, as a readable
 * block, CSV or JSON Lines. runMeasureCommand turns the command line into MeasureOptions, and
 * runMeasure hands the inputs to a worker pool. There measureOne reads a file and calls
 * measureChannel for each channel wanted, gathering records and errors in a JobResult. Jobs write
 * to no stream themselves: a second callback in runMeasure prints their results in input order.
 * The field names and the values of a record are built separately and matched by position, so both
 * must change together.
 */
#include "cli/measure_command.h"

#include "analysis/input.h"
#include "analysis/measurement.h"
#include "analysis/measurement_record.h"
#include "analysis/si_text.h"
#include "cli/command.h"
#include "cli/progress.h"
#include "cli/record_output.h"
#include "export/number_text.h"
#include "export/recording_export.h"
#include "platform/files.h"
#include "platform/worker_pool.h"
#include "reading/labels.h"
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

using Value = FieldValue;
// Added to each record of a marker's span.
constexpr const char* MARKER_FIELDS[] = {"label", "start_s", "end_s"};

Value text(std::string utf8) {
    return {Value::Text, std::move(utf8), 0};
}

// No value, NaN and infinity all give an empty FieldValue instead of a number, since JSON has no
// way to write the last two.
Value number(std::optional<double> value) {
    if (!value || !std::isfinite(*value))
        return {};
    return {Value::Number, exporting::numberText(value), *value};
}

// Only text goes through csvText, as a label or file name may hold commas or quotes; other kinds
// are written as their text stands.
std::string csvRecord(const std::vector<Value>& values) {
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            line += ',';
        const FieldValue& v = values[i];
        line += v.kind == FieldValue::Text ? exporting::csvText(v.text) : v.text;
    }
    return line + '\n';
}

// The names of a record's fields: the measurement's, channel after file with
// --channel all, the marker's with --labels.
std::vector<const char*> fieldNames(bool channel, bool markers) {
    // The order here must match the one in which measureChannel puts values into a record: channel
    // at index 1, the three marker fields last. The CSV header and the JSON keys both come from
    // this list.
    std::vector<const char*> names(RECORD_FIELDS.begin(), RECORD_FIELDS.end());
    if (channel)
        names.insert(names.begin() + 1, "channel");
    if (markers)
        names.insert(names.end(), std::begin(MARKER_FIELDS), std::end(MARKER_FIELDS));
    return names;
}

// names is indexed by the position of the value without a check, so it needs at least as many
// entries as values. Names are written unescaped and must hold nothing that JSON would need
// escaped.
std::string jsonRecord(const std::vector<Value>& values, const std::vector<const char*>& names) {
    std::string line = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            line += ',';
        line += '"';
        line += names[i];
        line += "\":";
        const FieldValue& v = values[i];
        // Numbers are written bare from their ready text, and a value that is neither text nor
        // number becomes null, so each record keeps the same keys.
        line += v.kind == FieldValue::Text     ? exporting::jsonString(v.text)
                : v.kind == FieldValue::Number ? v.text
                                               : "null";
    }
    return line + "}\n";
}

// A readable block, with units and SI prefixes as the window's panel shows them.
std::string textRecord(const Recording& recording, const Measurement& m,
                       const labels::Marker* marker, bool channel) {
    using analysis::siText;
    // Units are taken from OWF recordings only, so a WAV file has an empty units string. marker is
    // null when a whole span is measured and no label file is in use, and its two rows are then
    // left out.
    const bool owf = recording.kind == FileKind::Owf;
    const QString units = owf ? recording.units() : QString();
    const QString timeUnit = m.inSeconds ? QStringLiteral("s") : QStringLiteral(" samples");
    // Without a sample interval in seconds, times are counted in samples and printed without an SI
    // prefix.
    auto timeText = [&](std::optional<double> t) {
        return m.inSeconds ? siText(t, QStringLiteral("s")) : analysis::plainText(t) + timeUnit;
    };
    // A float recording's figures are the file's own values, not counts.
    const bool floats = recording.sampleFormat.startsWith(QLatin1String("float"));
    // For a derived recording the second argument is ignored and the first is printed with the
    // units, if there are any. Otherwise the first is a count, or the file's own value for a float
    // format, followed by the scaled value when there is one.
    auto both = [&](std::optional<double> counts, std::optional<double> value) {
        if (recording.derived()) // values alone: the samples are no longer counts
            return units.isEmpty() ? analysis::plainText(counts, 10) : siText(counts, units);
        QString line =
            analysis::plainText(counts, 10) + (floats ? QString() : QStringLiteral(" counts"));
        if (value)
            line += QStringLiteral("    ") + siText(value, units);
        return line;
    };
    QString block = QString::fromStdString(platform::displayText(recording.name)) + u'\n';
    auto row = [&block](const char* name, const QString& value) {
        // The negative width left-aligns the name in 14 columns, so with the two leading spaces
        // and the one after it each value starts in column 18. The value goes in with the last arg
        // call, so a "%1" inside a label is not replaced.
        block += QStringLiteral("  %1 %2\n").arg(QString::fromLatin1(name), -14).arg(value);
    };
    if (channel)
        row("channel", QString::number(recording.channel));
    if (marker) {
        // simplified() turns tabs and line breaks into single spaces, which keeps the label on one
        // row.
        row("label", marker->text.simplified());
        row("marker",
            analysis::siText(marker->start, QStringLiteral("s")) +
                (marker->isPoint() ? QString()
                                   : QStringLiteral(" to ") +
                                         analysis::siText(marker->end, QStringLiteral("s"))));
    }
    row("format", owf ? QStringLiteral("OWF") : QStringLiteral("WAV"));
    if (recording.derived())
        row("filtered", recording.derivation);
    if (owf) {
        row("serial",
            QString::fromStdString(exporting::readableName(fieldText(recording.owf.SER_NUM))));
        row("units", units.isEmpty() ? analysis::NO_VALUE : units);
        // A factor of zero is passed on as no value, not as the number 0. The row is left out for
        // a derived recording, whose samples are no longer counts.
        if (!recording.derived())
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
    // duty is a fraction: 0.25 is printed as "25.00 %".
    row("duty cycle", m.duty ? QString::number(*m.duty * 100, 'f', 2) + QStringLiteral(" %")
                             : analysis::NO_VALUE);
    row("rise time", timeText(m.riseTime));
    row("fall time", timeText(m.fallTime));
    // The block already ends in a newline, so this second one leaves an empty line between
    // records.
    return block.toStdString() + '\n';
}

// Declared ahead because measureOne, which comes first, calls it.
bool measureChannel(const Recording& recording, const MeasureOptions& options,
                    const std::vector<const char*>& names, const labels::LabelFile* file,
                    platform::JobResult& result);

// Runs as one job of the pool, possibly beside others, so it changes nothing but its own result
// and the state of its thread. An unreadable input or label file ends the job before any record is
// made.
platform::JobResult measureOne(const QString& input, const MeasureOptions& options) {
    platform::JobResult result;
    auto fail = [&result](const QString& why) {
        result.err = platform::displayText(why) + '\n';
        result.ok = false;
        return result;
    };
    // Each thread makes its ReadState on its first file and uses it again for later ones, so two
    // jobs running at once never share one.
    thread_local const auto state = std::make_unique<ReadState>();
    QString why;
    auto read = analysis::readInput(input, *state, inputRequest(options), why);
    if (!read)
        return fail(why);
    const bool allChannels = options.channel == ALL_CHANNELS;
    const std::vector<const char*> names = fieldNames(allChannels, options.labels);
    std::optional<labels::LabelFile> file;
    const QString labelName =
        options.spans.isEmpty() ? labels::labelFileName(input) : options.spans;
    if (options.labels) {
        // Read once for the file, before the channel loop, so each channel is measured over the
        // same markers. Broken lines are reported but leave result.ok alone, and the markers that
        // could be read are still measured.
        file = labels::read(labelName, why);
        if (!file)
            return fail(why);
        for (const labels::BrokenLine& line : file->broken)
            result.err += platform::displayText(labels::brokenLineMessage(labelName, line)) + '\n';
    }
    const int last = allChannels ? read->channelCount() : options.channel;
    // Channels count from 1. With all channels of a stereo file the loop runs for 1 and 2; with
    // channel 2 asked for, both bounds are 2 and it runs once.
    for (int channel = allChannels ? 1 : options.channel; channel <= last; ++channel) {
        // Has to come before measureChannel, which works on the channel the recording is set to
        // and takes no channel number.
        read->useChannel(channel);
        if (!measureChannel(*read, options, names, file ? &*file : nullptr, result))
            break;
    }
    return result;
}

// The records of the channel `recording` uses into `result`; false when the
// file fails as a whole.
bool measureChannel(const Recording& recording, const MeasureOptions& options,
                    const std::vector<const char*>& names, const labels::LabelFile* file,
                    platform::JobResult& result) {
    // Without a label file there is one record for options.span, and a failure there fails the
    // file. With one, each marker is tried on its own and the return value is true even if some
    // fail.
    const QString& input = recording.name;
    const bool allChannels = options.channel == ALL_CHANNELS;
    QString why;
    // One record of `m`, for `marker` when given.
    auto record = [&](const Measurement& m, const labels::Marker* marker) {
        if (options.format == RecordFormat::Text)
            return textRecord(recording, m, marker, allChannels);
        // The channel goes in at index 1, straight after the file name, before the marker's fields
        // are added at the end. This is the order of fieldNames; another one would put values
        // under the wrong names.
        std::vector<Value> values = analysis::recordOf(recording, m);
        if (allChannels)
            values.insert(values.begin() + 1, number(recording.channel));
        if (marker) {
            values.push_back(text(marker->text.toStdString()));
            values.push_back(number(marker->start));
            values.push_back(number(marker->end));
        }
        return options.format == RecordFormat::Csv ? csvRecord(values) : jsonRecord(values, names);
    };
    if (!file) {
        // One span, measured once: no prefix sums.
        const auto m = analysis::measureRecording(recording, options.span, why);
        if (!m) {
            // Plain assignment loses no message here: without a label file nothing has been put
            // into err before this point.
            result.err = platform::displayText(input + QStringLiteral(": ") + why) + '\n';
            result.ok = false;
            // This also drops the records of channels already measured: if channel 1 succeeds and
            // channel 2 fails, neither is printed.
            result.out.clear(); // no record of a file that fails
            return false;
        }
        result.out += record(*m, nullptr);
        return true;
    }
    // Many spans of one recording: prefix sums once, then each span at once.
    const analysis::Measured measured{analysis::Prepared(recording.samples),
                                      recording.secondsPerSample(), recording.unitsPerCount()};
    for (const labels::Marker& marker : file->markers) {
        if (marker.isPoint())
            continue; // a moment, not a stretch of samples to measure
        // The request is filled from the marker's times alone; options.span plays no part, and
        // runMeasureCommand refuses span options together with labels.
        analysis::SpanRequest request;
        request.from = marker.start;
        request.to = marker.end;
        const auto span =
            analysis::spanFor(request, recording.samples.size(), recording.secondsPerSample(), why);
        if (!span) {
            // All four texts go into one arg call, which replaces the place markers in a single
            // pass. With chained calls, a "%2" in a file name or label would be taken for a place
            // marker.
            result.err += platform::displayText(
                              QStringLiteral("%1: the marker \"%2\" at %3 s: %4")
                                  .arg(input, marker.text,
                                       QString::fromLatin1(labels::timeText(marker.start)), why)) +
                          '\n';
            // A marker that gives no span makes the exit status 1, but the records of the other
            // markers are kept and the loop goes on.
            result.ok = false;
            continue;
        }
        result.out += record(analysis::measure(measured, *span), &marker);
    }
    return true;
}

std::string csvHeader(bool channel, bool markers) {
    std::string line;
    // An empty line means that no field has been added yet, which holds because the first field
    // has a name. Taking the names from fieldNames keeps the header in step with the records.
    for (const char* field : fieldNames(channel, markers)) {
        if (!line.empty())
            line += ',';
        line += field;
    }
    return line + '\n';
}

} // namespace

// A null name means text. An empty name that is not null matches nothing and gives nullopt, like
// any other unknown name.
std::optional<RecordFormat> recordFormat(const QString& name) {
    if (name.isNull() || name == QLatin1String("text"))
        return RecordFormat::Text;
    if (name == QLatin1String("csv"))
        return RecordFormat::Csv;
    if (name == QLatin1String("json"))
        return RecordFormat::Json;
    return std::nullopt;
}

int runMeasure(const platform::InputNames& inputs, const MeasureOptions& options, StdStream& out,
               StdStream& err) {
    RecordOutput records(options.output, options.force, out);
    // Opened before any job starts, so an output that cannot be opened ends the command without
    // reading a single input.
    if (const auto why = records.open()) {
        err.putText(platform::displayText(*why) + '\n');
        return 1;
    }
    auto put = [&records](const std::string& text) { records.put(text); };
    // Written once, ahead of the jobs, so the header is there even when every file fails.
    if (options.format == RecordFormat::Csv && options.header)
        put(csvHeader(options.channel == ALL_CHANNELS, options.labels));
    bool allOk = true;
    {
        const int total = static_cast<int>(inputs.size());
        Progress progress(err, total, options.progress);
        // The first callback does the measuring and returns text; the second takes the results in
        // input order and is the only one to touch the streams, the progress line and allOk. A
        // jobs value of 0 or less leaves the number of workers to defaultWorkers.
        platform::runOrdered(
            total, options.jobs > 0 ? options.jobs : platform::defaultWorkers(total),
            [&](int i) {
                // An exception becomes a failed result that names its input, so it costs that one
                // file and the others still run.
                try {
                    return measureOne(inputs[static_cast<std::size_t>(i)], options);
                } catch (const std::exception& e) {
                    return platform::JobResult{
                        {},
                        platform::displayText(inputs[static_cast<std::size_t>(i)]) + ": " +
                            e.what() + '\n',
                        false,
                        {}};
                }
            },
            [&](int i, const platform::JobResult& result) {
                // The progress line is taken away before records and errors are written and drawn
                // again after them; otherwise text would land on the same terminal line.
                progress.clear();
                put(result.out);
                if (options.progress)
                    out.flush(); // the records before the progress line
                err.putText(result.err);
                allOk = allOk && result.ok;
                // i counts from 0, so after the first file the progress shows 1 done.
                progress.update(i + 1);
            },
            platform::QUICK_JOBS_RUN);
        progress.clear();
    }
    // Closing the output can still fail after every file was measured, and the status is then 1
    // whatever allOk says.
    if (const auto why = records.finish()) {
        err.putText(platform::displayText(*why) + '\n');
        return 1;
    }
    return allOk ? 0 : 1;
}

} // namespace kelvane::cli

namespace kelvane::cli {

namespace {

int runMeasureCommand(Invocation& call) {
    MeasureOptions options;
    // The optional is used without a check, so recordFormat must know every name listed for the
    // format option below. A format added there needs a case in recordFormat too.
    options.format = *recordFormat(call.value("format"));
    options.header = !call.isSet("no-header");
    options.span = call.span;
    options.channel = call.channel;
    options.filters = call.filters;
    options.expression = call.expression;
    // --spans switches on label measuring by itself; --labels is not needed with it.
    options.labels = call.isSet("labels") || call.isSet("spans");
    options.spans = call.value("spans");
    if (call.isSet("labels") && call.isSet("spans"))
        return call.usageError(QStringLiteral("--labels and --spans do not mix"));
    // Each marker brings its own start and end, so a span given by time or by sample number would
    // contradict them.
    if (options.labels &&
        (call.span.byTime() || call.span.first.has_value() || call.span.last.has_value()))
        return call.usageError(QStringLiteral("--labels and --spans measure the markers' spans"));
    // measureOne takes an empty spans name as a request for the input's own label file, so an
    // empty argument let through here would quietly act like --labels.
    if (call.isSet("spans") && options.spans.isEmpty())
        return call.usageError(QStringLiteral("--spans needs a file name"));
    options.output = call.output.isNull() ? QString() : outputName(call.output);
    options.force = call.force;
    options.jobs = call.jobs;
    options.progress = call.showsProgress();
    const QCoreApplication app(call.argc, call.argv);
    platform::InputNames inputs;
    // A status returned here means there is nothing to go on with, and it becomes the exit status
    // as it is.
    if (const auto status = call.gatherInputs(inputs))
        return *status;
    // Checked only now because the number of inputs is known once they have been gathered. One
    // label file describes the times of one recording.
    if (call.isSet("spans") && inputs.size() != 1)
        return call.usageError(QStringLiteral("--spans takes a single FILE"));
    return runMeasure(inputs, options, call.out, call.err);
}

} // namespace

extern const Command MEASURE_COMMAND;
// The option names are the same strings that runMeasureCommand passes to isSet and value, so
// renaming one means changing both places. The shared flags name the option groups whose results
// arrive in members of the Invocation, such as span, channel and filters.
const Command MEASURE_COMMAND = {
    .name = "measure",
    .summary = "the statistics and timing of each OWF or WAV FILE (or a span of it)",
    .usage = "[--format text|csv|json] [--from S --to S | --first I --last I] [--channel N|all] "
             "[--no-header] [--labels | --spans LABELFILE] [--expr EXPR] [FILTER...] [-o OUT] [-f] "
             "[-j N] [--quiet] "
             "FILE...",
    .description =
        "One record a file, in the order of the files, as each is ready: file, format, serial, "
        "units, units_per_count, samples, duration_s, min, max, peak_to_peak, mean, rms, "
        "ac_rms, their values in units, frequency_hz, period_s, duty_cycle, rise_time_s, "
        "fall_time_s. With --channel all, a record a channel, its number in a channel field "
        "after file.",
    .options = {{0,
                 "format",
                 "F",
                 "a readable block, CSV with a header row, or JSON Lines",
                 "text",
                 {"text", "csv", "json"}},
                {0, "no-header", "", "no header row in CSV"},
                {0, "labels", "",
                 "each span of FILE.labels.txt (start TAB end TAB text a line) measured as a "
                 "record of its own, with label, start_s and end_s added; point markers are "
                 "passed over"},
                {0, "spans", "LABELFILE", "as --labels, with the markers of LABELFILE (one FILE)"}},
    .shared = SHARED_BATCH | SHARED_SPAN | SHARED_CHANNELS | SHARED_FILTERS | SHARED_EXPR,
    .output = "The records on standard output, or all of them in OUT. A file that fails "
              "gives its error on standard error and no record.",
    .exitStatus = "0 every file measured\n1 some file failed, or the output could not be "
                  "written\n2 usage error",
    .examples = {"kelvane-cli measure --format csv *.owf > table.csv",
                 "kelvane-cli measure --from 0.1 --to 0.2 trace.owf",
                 "kelvane-cli measure --labels --format csv *.owf > events.csv"},
    .run = runMeasureCommand,
};

} // namespace kelvane::cli
