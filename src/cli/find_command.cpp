/*
 * Searches recordings for events and reports them as text, CSV, JSON or label files.
 * runFindCommand turns the command line into FindOptions and refuses what does not fit; runFind
 * then gives platform::runOrdered one job a file. A job reads its file, gets the events from
 * eventsOf and leaves its text in a JobResult, which a second callback passes to the output and
 * error streams. Label files go through a BatchWriter instead, and a completion step turns the
 * outcome of the write into a file name or an error. The found entries and ok flags decide the
 * exit status.
 */
#include "cli/find_command.h"

#include "analysis/input.h"
#include "analysis/si_text.h"
#include "cli/command.h"
#include "cli/record_output.h"
#include "export/number_text.h"
#include "export/recording_export.h"
#include "platform/files.h"
#include "platform/worker_pool.h"
#include "reading/labels.h"
#include "reading/messages.h"
#include "reading/readers.h"

#include <QCoreApplication>

#include <cerrno>
#include <cmath>
#include <iterator>
#include <memory>

namespace kelvane::cli {

namespace {

using analysis::Event;
using exporting::numberText;

// The order here is the order of the output. jsonLine pairs these names with its values by index
// and csvLine lists its values by hand, so a new field needs its value at the same place in both.
// The channel is not listed, as it appears only with --channel all.
constexpr const char* FIELDS[] = {"file",        "kind",      "start_s", "end_s",
                                  "start_index", "end_index", "extreme", "extreme_value"};

// One event's values, as text; none empty.
struct Row {
    // start and end are empty without a sample period above 0, and value is empty when the units
    // per count are 0.
    std::string kind, start, end, first, last, extreme, value;
};

// Positions become seconds through the sample period: at 0.001 s a start of 250.5 gives 0.2505. A
// start or end may lie between two samples, where the signal crosses a level, while first and last
// are whole sample indices.
Row rowOf(const Recording& recording, const Event& e) {
    const double period = recording.secondsPerSample();
    const double upc = recording.unitsPerCount();
    auto seconds = [period](double at) {
        return period > 0 ? numberText(at * period) : std::string();
    };
    return {analysis::kindName(e.kind),
            seconds(e.start),
            seconds(e.end),
            std::to_string(e.first),
            std::to_string(e.last),
            numberText(e.extreme),
            upc != 0 ? numberText(e.extreme * upc) : std::string()};
}

// A readable line, with SI prefixes as the measurements show them.
std::string textLine(const std::string& file, const Recording& recording, const Event& e) {
    using analysis::siText;
    // A part that cannot be worked out is left out of the line: without a period it goes from the
    // kind straight to the samples, and without units per count it ends after the extreme.
    const double period = recording.secondsPerSample();
    const double upc = recording.unitsPerCount();
    QString line = QStringLiteral(": %1 ").arg(QString::fromLatin1(analysis::kindName(e.kind)));
    if (period > 0)
        line += siText(e.start * period, QStringLiteral("s")) + QStringLiteral(" to ") +
                siText(e.end * period, QStringLiteral("s")) + QStringLiteral(", ");
    // A float recording's extremes are the file's own values, not counts.
    const bool floats = recording.sampleFormat.startsWith(QLatin1String("float"));
    line +=
        QStringLiteral("samples %1 to %2, extreme %3%4")
            .arg(e.first)
            .arg(e.last)
            .arg(analysis::countText(e.extreme), floats ? QString() : QStringLiteral(" counts"));
    if (upc != 0)
        line += QStringLiteral(" (") +
                siText(e.extreme * upc, QString::fromStdString(exporting::readableName(
                                            recording.units().toStdString()))) +
                u')';
    return file + line.toStdString() + '\n';
}

// The channel column's text, with its separator; empty for channel 0 (without
// --channel all).
std::string channelField(int channel) {
    // Nothing at all is added for channel 0, not even an empty column, which keeps the rows in
    // step with the header runFind writes.
    return channel != 0 ? ',' + std::to_string(channel) : std::string();
}

// `channel`: 0 without --channel all.
std::string csvLine(const std::string& file, int channel, const Row& r) {
    // The file name is free text and goes through csvText; the kind and the numbers are written as
    // they are.
    return exporting::csvText(file) + channelField(channel) + ',' + r.kind + ',' + r.start + ',' +
           r.end + ',' + r.first + ',' + r.last + ',' + r.extreme + ',' + r.value + '\n';
}

std::string jsonLine(const std::string& file, int channel, const Row& r) {
    // JSON has no empty value, so the fields a Row may leave empty are written as null.
    auto orNull = [](const std::string& v) { return v.empty() ? std::string("null") : v; };
    const std::string values[] = {exporting::jsonString(file),
                                  '"' + r.kind + '"',
                                  orNull(r.start),
                                  orNull(r.end),
                                  r.first,
                                  r.last,
                                  r.extreme,
                                  orNull(r.value)};
    std::string line = "{";
    for (std::size_t i = 0; i < std::size(FIELDS); ++i) {
        if (i > 0)
            line += ',';
        line += '"' + std::string(FIELDS[i]) + "\":" + values[i];
        // The channel follows the file, the place its column has in the CSV:
        // {"file":"a.owf","channel":2,"kind":...
        if (i == 0 && channel != 0)
            line += ",\"channel\":" + std::to_string(channel);
    }
    return line + "}\n";
}

// The events of one recording; nullopt with the reason in `why`.
std::optional<std::vector<Event>> eventsOf(const Recording& recording, const FindOptions& options,
                                           QString& why) {
    // The span is settled against the samples of the channel chosen at the time, and the search
    // below sees only those, so a caller that goes through the channels has to choose one before
    // each call.
    const auto span = analysis::spanFor(options.span, recording.samples.size(),
                                        recording.secondsPerSample(), why);
    if (!span)
        return std::nullopt;
    // An OWF recording brings its own bit depth; for the other kinds a fixed 16 is passed.
    const int bits = recording.kind == FileKind::Owf ? recording.owf.BITS : 16;
    // The scale and the period go along because levels may be given in the recording's units and
    // the shortest duration in seconds.
    const auto detectors = analysis::detectorsFor(options.settings, recording.unitsPerCount(),
                                                  recording.secondsPerSample(), bits, why);
    if (!detectors)
        return std::nullopt;
    // An empty list is a success that found nothing; only nullopt means failure. runFind's exit
    // status rests on that difference.
    return analysis::findEvents(recording.samples, *span, *detectors);
}

// The label file of one recording's events, each named by its kind.
labels::LabelFile labelsOf(const Recording& recording, const std::vector<Event>& events) {
    // Marker times are in seconds, so events need a sample period above 0, which runFind checks
    // before it calls this. Without events the period is not used and the file simply has no
    // markers.
    const double period = recording.secondsPerSample();
    labels::LabelFile file;
    file.markers.reserve(events.size());
    for (const Event& e : events)
        file.markers.push_back(
            {e.start * period, e.end * period, QString::fromLatin1(analysis::kindName(e.kind))});
    return file;
}

} // namespace

std::optional<EventFormat> eventFormat(const QString& name) {
    // A null name means the option was not given. An unknown name gives nullopt, not text.
    if (name.isNull() || name == QLatin1String("text"))
        return EventFormat::Text;
    if (name == QLatin1String("csv"))
        return EventFormat::Csv;
    if (name == QLatin1String("json"))
        return EventFormat::Json;
    if (name == QLatin1String("labels"))
        return EventFormat::Labels;
    return std::nullopt;
}

int runFind(const platform::InputNames& inputs, const FindOptions& options, StdStream& out,
            StdStream& err) {
    const bool labelFiles = options.format == EventFormat::Labels;
    // Without an output name, records go to standard output and label files go beside their
    // inputs. With a name, only - means standard output, in any format.
    const bool toStdout =
        options.output.isEmpty() ? !labelFiles : options.output == QLatin1String("-");
    // One label file with one FILE (all or nothing, as the records' file is).
    const bool toOneFile = !toStdout && !options.output.isEmpty();
    // Asked before any file is read, so a run that could not save its labels ends at once. For the
    // other formats the name and the force flag go to RecordOutput, whose open reports its own
    // failure.
    if (toOneFile && labelFiles && !options.force && platform::regularFileExists(options.output)) {
        err.putText(platform::displayText(options.output + QStringLiteral(" exists")) + '\n');
        return 2;
    }
    // With label files options.output is the label file's name, so it is held back here. What then
    // passes through `records` is the names of the files written or, with -, the label text
    // itself.
    RecordOutput records(labelFiles ? QString() : options.output, options.force, out);
    if (const auto why = records.open()) {
        err.putText(platform::displayText(*why) + '\n');
        return 2;
    }
    auto put = [&records](const std::string& text) { records.put(text); };
    const bool allChannels = options.channel == ALL_CHANNELS;
    if (options.format == EventFormat::Csv) {
        std::string header;
        for (const char* field : FIELDS) {
            header += (header.empty() ? "" : ",") + std::string(field);
            // The header equals "file" only right after the first field, so the column goes in
            // once: file,channel,kind and so on.
            if (allChannels && header == "file")
                header += ",channel";
        }
        put(header + '\n');
    }

    // This setting governs the write itself. The regularFileExists tests only give an earlier
    // answer, and a file that appears after them still comes back as EEXIST.
    const platform::Existing existing =
        options.force ? platform::Existing::Replace : platform::Existing::Keep;
    platform::BatchWriter writer(existing);
    bool anyFound = false, anyError = false;
    const int total = static_cast<int>(inputs.size());
    // Bytes and not vector<bool>, which packs several flags into one byte: jobs on different
    // threads could then not set neighbouring entries without a data race.
    std::vector<char> found(inputs.size(), 0); // each job sets its own
    // Jobs may run at the same time, so each changes only its own result and its own entry in
    // `found`, and uses the state of its thread. Printing and adding up are left to the callback
    // further down.
    auto one = [&](int i) {
        const QString input = inputs[static_cast<std::size_t>(i)];
        platform::JobResult result;
        // Returns the result with whatever text it already holds in `out`, which is why the
        // channel loop clears that before it fails.
        auto fail = [&result](const QString& why) {
            result.err = platform::displayText(why) + '\n';
            result.ok = false;
            return result;
        };
        // Made once a thread and used again for its next file. By then the recording read with it,
        // a local of the previous call, is gone.
        thread_local const auto state = std::make_unique<ReadState>();
        QString why;
        auto read = analysis::readInput(input, *state, inputRequest(options), why);
        if (!read)
            return fail(why);
        if (!labelFiles) {
            // For a single channel the first and last are the same and the loop runs once; with
            // --channel all a stereo file gives 1 and 2.
            const int last = allChannels ? read->channelCount() : options.channel;
            for (int channel = allChannels ? 1 : options.channel; channel <= last; ++channel) {
                // Has to come before eventsOf, which searches the channel chosen here.
                read->useChannel(channel);
                const Recording& recording = *read;
                const auto events = eventsOf(recording, options, why);
                if (!events) {
                    result.out.clear(); // no event of a file that fails
                    return fail(input + QStringLiteral(": ") + why);
                }
                // Or-ed in, so that events in channel 1 still count when channel 2 has none.
                found[static_cast<std::size_t>(i)] |= !events->empty();
                const std::string name = platform::displayText(read->name);
                const int column = allChannels ? channel : 0;
                // The text lines name the channel as the window titles it: "FILE [2]".
                const std::string label =
                    allChannels ? name + " [" + std::to_string(channel) + ']' : name;
                for (const Event& e : *events) {
                    const Row row = rowOf(recording, e);
                    result.out += options.format == EventFormat::Csv ? csvLine(name, column, row)
                                  : options.format == EventFormat::Json
                                      ? jsonLine(name, column, row)
                                      : textLine(label, recording, e);
                }
            }
            return result;
        }
        // Only label files get this far, and they hold one channel: runFindCommand refuses
        // --channel all for them.
        const auto events = eventsOf(*read, options, why);
        if (!events)
            return fail(input + QStringLiteral(": ") + why);
        // Set before the steps that can still fail, so a failed job may have its entry set; the
        // final tally therefore asks for result.ok as well.
        found[static_cast<std::size_t>(i)] = !events->empty();
        // Written as !(x > 0) so that a NaN period is refused along with 0 and negative ones. A
        // file without events passes, as it has no times to work out.
        if (!events->empty() && !(read->secondsPerSample() > 0))
            return fail(input + QStringLiteral(": no usable sample period for label times"));
        const QString target =
            toOneFile || toStdout ? options.output : labels::labelFileName(input);
        const QByteArray bytes = labels::bytesOf(labelsOf(*read, *events));
        if (toStdout) {
            result.out = bytes.toStdString();
        } else {
            if (!options.force && platform::regularFileExists(target))
                return fail(target + QStringLiteral(" exists"));
            // The job does not wait for the write: the completion step holds the handle and calls
            // get when it runs. It copies target and force because the job's locals are gone by
            // then, and it gives out the file's name only once the write has succeeded.
            auto written = writer.write(target, bytes);
            result.complete = [written, target, force = options.force](platform::JobResult& r) {
                if (const auto& failure = written.get()) {
                    // EEXIST without force means the file appeared after the test above, so it
                    // gets the same message as that test.
                    r.err = platform::displayText(
                                failure->code == EEXIST && !force
                                    ? target + QStringLiteral(" exists")
                                    : messages::cannotWrite(target, failure->reason)) +
                            '\n';
                    r.ok = false;
                    return;
                }
                r.out = platform::displayText(target) + '\n';
            };
        }
        return result;
    };
    // A positive number of jobs is taken as given; otherwise defaultWorkers chooses from the
    // number of files.
    platform::runOrdered(
        total, options.jobs > 0 ? options.jobs : platform::defaultWorkers(total),
        [&](int i) {
            // An exception becomes an ordinary failed result with the file's name in front, so it
            // is reported like any other error and counts in the exit status.
            try {
                return one(i);
            } catch (const std::exception& e) {
                return platform::JobResult{
                    {},
                    platform::displayText(inputs[static_cast<std::size_t>(i)]) + ": " + e.what() +
                        '\n',
                    false,
                    {}};
            }
        },
        [&](int i, const platform::JobResult& result) {
            // The streams and the two flags have no lock, so this callback has to be run for one
            // result at a time.
            put(result.out);
            err.putText(result.err);
            anyFound = anyFound || (found[static_cast<std::size_t>(i)] && result.ok);
            anyError = anyError || !result.ok;
        },
        platform::QUICK_JOBS_RUN);
    // A failure to finish the output gives 2 whatever the jobs found, since the records may not
    // have been saved.
    if (const auto why = records.finish()) {
        err.putText(platform::displayText(*why) + '\n');
        return 2;
    }
    // An error outweighs a find: with ten files, three with events and one unreadable, the status
    // is 2. 1 is left for a run without errors in which nothing was found.
    return anyError ? 2 : anyFound ? 0 : 1;
}

} // namespace kelvane::cli

namespace kelvane::cli {

namespace {

// A number option's value; false when it is given and not a finite number.
bool numberOf(const Invocation& call, const char* name, std::optional<double>& value) {
    if (!call.isSet(name))
        return true;
    bool ok = false;
    value = call.value(name).toDouble(&ok);
    return ok && std::isfinite(*value);
}

int runFindCommand(Invocation& call) {
    FindOptions options;
    // Dereferenced unchecked, so each format name in the option table below must be one that
    // eventFormat knows.
    options.format = *eventFormat(call.value("format"));
    options.span = call.span;
    options.channel = call.channel;
    options.filters = call.filters;
    options.expression = call.expression;
    if (options.channel == ALL_CHANNELS && options.format == EventFormat::Labels)
        return call.usageError(QStringLiteral("--channel all does not go with --format labels: "
                                              "a label file holds one channel's events"));
    analysis::EventSettings& s = options.settings;
    if (!numberOf(call, "above", s.above) || !numberOf(call, "below", s.below) ||
        !numberOf(call, "hysteresis", s.hysteresis) || !numberOf(call, "spike", s.spike))
        return call.usageError(
            QStringLiteral("--above, --below, --hysteresis and --spike take numbers"));
    // Only these two have a lower bound; levels may be negative, as in --below -0.5.
    if ((s.hysteresis && *s.hysteresis < 0) || (s.spike && *s.spike < 0))
        return call.usageError(
            QStringLiteral("--hysteresis and --spike take numbers of at least 0"));
    if (call.isSet("flat")) {
        bool ok = false;
        const qlonglong n = call.value("flat").toLongLong(&ok);
        // The range is tested before the cast, which would turn a negative number into a huge
        // unsigned one.
        if (!ok || n < 2)
            return call.usageError(QStringLiteral("--flat takes a whole number of at least 2"));
        s.flat = static_cast<std::size_t>(n);
    }
    if (call.isSet("min-duration")) {
        bool ok = false;
        s.minDuration = call.value("min-duration").toDouble(&ok);
        // !(x >= 0) is true for NaN as well, where x < 0 would let it through.
        if (!ok || !(s.minDuration >= 0) || !std::isfinite(s.minDuration))
            return call.usageError(QStringLiteral("--min-duration takes seconds"));
    }
    s.counts = call.isSet("counts");
    s.clipped = call.isSet("clipped");
    // Has to follow all the assignments above, as any() judges the settings collected so far.
    if (!s.any())
        return call.usageError(QStringLiteral(
            "find needs a detector: --above, --below, --spike, --clipped or --flat"));
    if (call.isSet("hysteresis") && !s.above && !s.below)
        return call.usageError(QStringLiteral("--hysteresis goes with --above or --below"));
    // A null output means the option was not given. One that is given but yields no name must be
    // refused here, because runFind takes an empty name for no option and would write somewhere
    // else.
    options.output = call.output.isNull() ? QString() : outputName(call.output);
    if (!call.output.isNull() && options.output.isEmpty())
        return call.usageError(QStringLiteral("--output needs a file name"));
    options.force = call.force;
    options.jobs = call.jobs;
    // Comes after the checks that need only the options and stays alive through runFind.
    const QCoreApplication app(call.argc, call.argv);
    platform::InputNames inputs;
    // 1 is this command's status for a search that found nothing, so a 1 from gathering the inputs
    // must not be passed on as it is.
    if (const auto status = call.gatherInputs(inputs))
        return *status == 1 ? 2 : *status; // an unreadable list is an error
    // Can be tested only now that the inputs are known. Text, CSV and JSON records of many files
    // can share one output, while a label file belongs to a single recording; - is held to the
    // same rule.
    if (options.format == EventFormat::Labels && !call.output.isNull() && inputs.size() != 1)
        return call.usageError(QStringLiteral("--output takes a single FILE with --format labels"));
    return runFind(inputs, options, call.out, call.err);
}

} // namespace

// Without this declaration const would keep the object private to this source file.
extern const Command FIND_COMMAND;
const Command FIND_COMMAND = {
    .name = "find",
    .summary = "the events of each OWF or WAV FILE (or a span of it)",
    .usage = "DETECTOR... [--counts] [--hysteresis X] [--min-duration S] "
             "[--from S --to S | --first I --last I] [--channel N|all] [--expr EXPR] [FILTER...] "
             "[--format text|csv|json|labels] [-o OUT] "
             "[-f] [-j N] [--quiet] FILE...",
    .description =
        "Detectors, any number at once, each event naming its kind: runs at or above (below) a "
        "level, ended once the signal is back past the level by the hysteresis, their start and "
        "end where the line to the outer neighbour crosses the level; spikes, samples further "
        "than K sigma from the median of their 9-sample neighbourhood (sigma = 1.4826 x the "
        "span's median absolute deviation); runs of 3 or more samples at the converter's rails; "
        "runs of N or more equal samples. Levels are in the recording's units (counts with "
        "--counts or without usable units). Each event: file, kind, start_s, end_s, "
        "start_index, end_index, extreme, extreme_value; with --channel all, each channel's "
        "events with a channel field after file (text lines name FILE [N]).",
    .options = {{0, "above", "LEVEL", "runs of samples at or above LEVEL"},
                {0, "below", "LEVEL", "runs of samples at or below LEVEL"},
                {0, "spike", "K", "samples over K sigma from their 9-sample median"},
                {0, "clipped", "", "runs of 3 or more samples at the converter's rails"},
                {0, "flat", "N", "runs of N (2 or more) equal samples"},
                {0, "counts", "", "LEVEL and X in counts"},
                {0, "hysteresis", "X", "a run ends once the signal is back past LEVEL by X",
                 "1 % of the span's range"},
                {0, "min-duration", "S", "drop events shorter than S seconds"},
                {0,
                 "format",
                 "F",
                 "a line an event, CSV with a header row, JSON Lines, or a label file of each "
                 "FILE's events",
                 "text",
                 {"text", "csv", "json", "labels"}}},
    .shared = SHARED_BATCH | SHARED_SPAN | SHARED_CHANNELS | SHARED_FILTERS | SHARED_EXPR,
    .output = "The events on standard output, or all of them in OUT. With --format labels, "
              "FILE.labels.txt beside each FILE (OUT with one FILE), replaced only with -f: it "
              "may hold people's markers.",
    .exitStatus = "0 some event was found\n1 none was found\n2 an error occurred, or usage error",
    .examples = {"kelvane-cli find --above 0.5 --below -0.5 --format csv *.owf > events.csv",
                 "kelvane-cli find --spike 6 --clipped --format labels -f *.owf"},
    .run = runFindCommand,
};

} // namespace kelvane::cli
