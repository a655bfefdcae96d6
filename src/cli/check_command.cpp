// kelvane-cli check: pass or fail of each recording against limits on its
// measured fields and a mask made from a reference, as text, CSV, JSON Lines
// or JUnit XML for a CI server.
#include "analysis/check.h"
#include "cli/check_options.h"
#include "cli/progress.h"
#include "cli/record_output.h"
#include "export/number_text.h"
#include "export/recording_export.h"
#include "platform/file_names.h"
#include "platform/worker_pool.h"
#include "reading/labels.h"
#include "reading/messages.h"
#include "reading/readers.h"

#include <QCoreApplication>

#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>

namespace kelvane::cli {

namespace {

using analysis::Limit;
using analysis::MaskOutcome;

// Text, Csv and Json are written file by file as results arrive; Junit is gathered and written
// once at the end.
enum class CheckFormat { Text, Csv, Json, Junit };

// What one run of the command needs. checkOptionsOf fills the inherited part (limits, mask, its
// name, the baseline lines) and runCheckCommand the fields below; after that the worker threads
// only read it.
struct CheckOptions : CheckChoice {
    CheckFormat format = CheckFormat::Text;
    bool labels = false;
    // The same channel number is applied to the mask's reference, through call.channel.
    int channel = 1;
    // Empty when no -o was given.
    QString output;
    bool force = false;
    // 0 leaves the number of workers to platform::defaultWorkers.
    int jobs = 0;
    bool progress = false;
};

// The outcome of one file, in every format: what the file's job hands back.
struct FileReport {
    QString name;
    std::optional<analysis::CheckOutcome> outcome; // none: not read (`error` says why)
    QString error;
};

// The CSV and JSON number. A missing value must come back as empty text: jsonReport tests for that
// to write null.
std::string number(std::optional<double> value) {
    return exporting::numberText(value);
}

// The same number for readers of the text format, where a missing value is spelled out rather than
// left blank.
QString numberQ(std::optional<double> value) {
    return value ? QString::fromStdString(number(value)) : QStringLiteral("none");
}

QString limitText(const Limit& limit) {
    return analysis::conditionText(limit.condition);
}

// Needs r.outcome to be set, as do csvReport and jsonReport: all three dereference it untested,
// and runCheck calls them only for files that were read.
std::string textReport(const FileReport& r, const CheckOptions& options) {
    const auto& o = *r.outcome;
    std::string text = (o.pass() ? "PASS " : "FAIL ") + platform::displayText(r.name) + '\n';
    // Limits and their outcomes are paired by index, so the outcome list has to follow the order
    // of options.check.limits. Only failed limits get a line; a passing file may be one line long.
    for (std::size_t i = 0; i < o.limits.size(); ++i)
        if (!o.limits[i].pass)
            text += "  " +
                    platform::displayText(
                        analysis::limitFailure(options.check.limits[i], o.limits[i])) +
                    '\n';
    // A mask that passes still gets a line when part of the file went untested or the file was
    // shifted, since PASS alone would hide that. With 3 untested samples and no shift it reads
    // "mask REF: within the band; 3 untested".
    if (o.mask && (!o.mask->pass() || o.mask->untested > 0 || o.mask->shiftSamples != 0)) {
        QString line = QStringLiteral("  mask ") + options.maskName + QStringLiteral(": ");
        line += o.mask->pass() ? QStringLiteral("within the band") : analysis::maskFailure(*o.mask);
        if (o.mask->untested > 0)
            line += QStringLiteral("; %1 untested").arg(o.mask->untested);
        // The whole number of samples decides whether there was a shift, which avoids comparing a
        // rounded time with zero; the text then gives the shift in seconds.
        if (o.mask->shiftSamples != 0)
            line += QStringLiteral("; shifted by %1 s").arg(numberQ(o.mask->shift));
        text += platform::displayText(line) + '\n';
    }
    return text;
}

// Names for the values of maskValues, matched by position: a field added, dropped or moved here
// needs the same change there, or CSV columns and JSON keys end up on the wrong numbers.
constexpr const char* MASK_FIELDS[] = {"violations", "untested", "first_violation_s",
                                       "worst_excess", "shift_s"};

// The mask's values as text in the order of MASK_FIELDS. The two counts are cast because number
// takes a double.
std::vector<std::string> maskValues(const MaskOutcome& m) {
    return {number(static_cast<double>(m.violations)), number(static_cast<double>(m.untested)),
            number(m.firstViolation), number(m.worstExcess), number(m.shift)};
}

// Must lay out the same columns as csvReport: file, verdict, two for each limit, then the mask's
// five. One limit and a mask make 2 + 2 + 5 = 9 columns.
std::string csvHeader(const CheckOptions& options) {
    std::string line = "file,verdict";
    for (const Limit& limit : options.check.limits) {
        // The condition's own text names its value column, and the same text with " result" the
        // verdict column. Both are quoted through csvText, as a condition is free text.
        const std::string name = limitText(limit).toStdString();
        line += ',' + exporting::csvText(name) + ',' + exporting::csvText(name + " result");
    }
    // The header goes by the mask in the options, the rows by the mask in each outcome. They line
    // up as long as analysis::check returns a mask outcome whenever it was given a mask.
    if (options.check.mask)
        for (const char* field : MASK_FIELDS)
            line += std::string(",") + field;
    return line + '\n';
}

// One row in the column order of csvHeader. Unlike the text format it gives passing limits too, so
// that each row has the same number of cells.
std::string csvReport(const FileReport& r) {
    const auto& o = *r.outcome;
    std::string line =
        exporting::csvText(platform::displayText(r.name)) + ',' + (o.pass() ? "pass" : "fail");
    // A field without a value leaves its cell empty but keeps its comma, so later cells stay under
    // their headings.
    for (const analysis::LimitOutcome& limit : o.limits)
        line += ',' + number(limit.value) + ',' + (limit.pass ? "pass" : "fail");
    if (o.mask)
        for (const std::string& value : maskValues(*o.mask))
            line += ',' + value;
    return line + '\n';
}

// One object on one line, as JSON Lines needs. Text goes through jsonString; numbers are appended
// unquoted, so a missing one has to be written as null to keep the line valid.
std::string jsonReport(const FileReport& r, const CheckOptions& options) {
    const auto& o = *r.outcome;
    std::string line = "{\"file\":" + exporting::jsonString(platform::displayText(r.name)) +
                       ",\"verdict\":\"" + (o.pass() ? "pass" : "fail") + "\",\"limits\":[";
    for (std::size_t i = 0; i < o.limits.size(); ++i) {
        const Limit& limit = options.check.limits[i];
        // The comma goes before each element but the first, which leaves no trailing comma.
        line += std::string(i > 0 ? "," : "") +
                "{\"condition\":" + exporting::jsonString(limitText(limit).toStdString()) +
                ",\"field\":" + exporting::jsonString(limit.condition.field.toStdString()) +
                ",\"value\":" + exporting::numberText(o.limits[i].value, "null") +
                ",\"result\":\"" + (o.limits[i].pass ? "pass" : "fail") + "\"}";
    }
    line += ']';
    if (o.mask) {
        line += ",\"mask\":" + exporting::jsonString(platform::displayText(options.maskName));
        const std::vector<std::string> values = maskValues(*o.mask);
        // MASK_FIELDS[i] is the key of values[i]. An empty text would leave a key without a value,
        // so it becomes null.
        for (std::size_t i = 0; i < values.size(); ++i)
            line += std::string(",\"") + MASK_FIELDS[i] +
                    "\":" + (values[i].empty() ? std::string("null") : values[i]);
    }
    return line + "}\n";
}

// Text as XML 1.0 holds it in an attribute or between tags: the five special
// characters escaped, characters XML does not allow replaced by U+FFFD.
std::string xmlText(const QString& text) {
    std::string out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // XML 1.0 forbids these control characters even as numeric references, so escaping cannot
        // save them. The three bytes written are U+FFFD in UTF-8.
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') {
            out += "\xEF\xBF\xBD";
            continue;
        }
        switch (u) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        // Tab, line feed and carriage return go out as references because an XML parser turns the
        // bare characters into spaces inside an attribute, and a bare carriage return into a line
        // feed in text.
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            // U+FFFE and U+FFFF are outside the characters XML 1.0 allows, just as the control
            // characters above are.
            if (u == 0xFFFE || u == 0xFFFF)
                out += "\xEF\xBF\xBD";
            else
                out += QString(c).toStdString(); // surrogate pairs come as two halves
        }
    }
    return out;
}

// The testcases of one file; adds to the counts.
std::string junitCases(const FileReport& r, const CheckOptions& options, int& tests, int& failures,
                       int& errors) {
    // Escaped once here, since the file's name is the classname of each of its testcases.
    const std::string file = xmlText(platform::displayText(r.name).c_str());
    // Writes one testcase and counts it. An empty `failure` means the case passed, so a failing
    // caller must hand over some text, or the case is written as passed and left out of the
    // failures and errors.
    auto testcase = [&](const QString& name, const QString& failure, const char* kind) {
        ++tests;
        std::string text = "    <testcase classname=\"" + file + "\" name=\"" + xmlText(name) + '"';
        if (failure.isEmpty())
            return text + "/>\n";
        // The element's name also picks the counter: "error" for a file that could not be read,
        // "failure" for a condition not met.
        std::string element = std::string(kind);
        (element == "error" ? errors : failures) += 1;
        return text + ">\n      <" + element + " message=\"" + xmlText(failure) + "\" type=\"" +
               (element == "error" ? "unreadable" : "check") + "\">" + xmlText(failure) + "</" +
               element + ">\n    </testcase>\n";
    };
    // An unread file has no conditions to list and gives a single "read" testcase. With two limits
    // and a mask, one file read and one unread make 3 + 1 = 4 tests and one error.
    if (!r.outcome)
        return testcase(QStringLiteral("read"), r.error, "error");
    std::string cases;
    for (std::size_t i = 0; i < r.outcome->limits.size(); ++i) {
        const Limit& limit = options.check.limits[i];
        const auto& outcome = r.outcome->limits[i];
        // Passing conditions are listed as well, so the number of testcases for a read file does
        // not depend on its verdict. limitFailure is asked only about a limit that failed.
        cases +=
            testcase(limitText(limit),
                     outcome.pass ? QString() : analysis::limitFailure(limit, outcome), "failure");
    }
    if (const auto& m = r.outcome->mask)
        cases += testcase(QStringLiteral("mask ") + options.maskName,
                          m->pass() ? QString() : analysis::maskFailure(*m), "failure");
    return cases;
}

// The violations of `outcome` as spans of the label file beside `name`.
std::optional<QString> writeLabels(const QString& name, const MaskOutcome& outcome, double period,
                                   bool force) {
    // Called only for a mask that failed. Gives back the message of a failed write, or nothing
    // once the file is written.
    labels::LabelFile file;
    for (const auto& [first, last] : outcome.runs) {
        labels::Marker marker;
        // A run names its first and last violating samples, both included, so the span ends where
        // the sample after it begins. Samples 10 to 12 at 0.5 s each give 5 s to 6.5 s, and a run
        // of one sample still has a width of one period.
        marker.start = static_cast<double>(first) * period;
        marker.end = static_cast<double>(last + 1) * period;
        marker.text = QStringLiteral("mask violation");
        file.markers.push_back(std::move(marker));
    }
    const QString labelName = labels::labelFileName(name);
    // Without -f an existing label file is kept and the write fails with EEXIST; that case gets a
    // message that tells the user about -f, and other failures give the system's reason.
    if (const auto failure = labels::write(
            labelName, file, force ? platform::Existing::Replace : platform::Existing::Keep))
        return failure->code == EEXIST && !force
                   ? labelName + QStringLiteral(" exists (-f replaces it)")
                   : messages::cannotWrite(labelName, failure->reason);
    return std::nullopt;
}

// Reads one file, picks the channel and tests it, on a worker thread. A file that cannot be read
// or measured comes back without an outcome and with `error` set. A label file that cannot be
// written is told apart through `labelError`, so the verdict already reached is kept.
FileReport checkOne(const QString& input, const CheckOptions& options, QString& labelError) {
    FileReport report{input, std::nullopt, {}};
    // One reading state for each worker thread, kept from file to file. Sharing one between
    // threads would let concurrent reads overwrite each other's state.
    thread_local const auto state = std::make_unique<ReadState>();
    QString why;
    auto read = readWhole(input, *state, why);
    // These two steps supply the whole message, while the text of analysis::check below gets the
    // file's name put before it.
    if (!read || !chooseChannel(*read, options.channel, why)) {
        report.error = why;
        return report;
    }
    report.outcome = analysis::check(*read, options.check, why);
    if (!report.outcome) {
        report.error = input + QStringLiteral(": ") + why;
        return report;
    }
    // A file that passes its mask gets no label file, and one left from an earlier run stays as it
    // was.
    if (options.labels && report.outcome->mask && !report.outcome->mask->pass())
        if (const auto failure =
                writeLabels(input, *report.outcome->mask, read->secondsPerSample(), options.force))
            labelError = *failure;
    return report;
}

// Opens the output, writes what precedes the records, runs checkOne over the inputs on worker
// threads, passes each result on, then completes the output. Returns 0 only if each file was read
// and passed and the output was written; otherwise 1.
int runCheck(const platform::InputNames& inputs, const CheckOptions& options, StdStream& out,
             StdStream& err) {
    RecordOutput records(options.output, options.force, out);
    // Opened before the first file is read, so an output that cannot be written ends the run
    // before time is spent on measuring.
    if (const auto why = records.open()) {
        err.putText(platform::displayText(*why) + '\n');
        return 1;
    }
    auto put = [&records](const std::string& text) { records.put(text); };
    if (options.format == CheckFormat::Text)
        for (const QString& line : options.baseline)
            put(platform::displayText(line) + '\n');
    if (options.format == CheckFormat::Csv)
        put(csvHeader(options));
    bool allPass = true;
    int tests = 0, failures = 0, errors = 0;
    std::string cases;
    {
        const int total = static_cast<int>(inputs.size());
        Progress progress(err, total, options.progress);
        // Sized in full beforehand: each job writes its own slot and the vector never grows, so
        // workers need no lock between them.
        std::vector<FileReport> reports(inputs.size());
        // The first callback builds the result of file i; the second writes it out. The second
        // changes the counts, `cases` and `allPass` without a lock and reports i + 1 files done,
        // so it relies on being called one at a time and in input order.
        platform::runOrdered(
            total, options.jobs > 0 ? options.jobs : platform::defaultWorkers(total),
            [&](int i) {
                const QString& input = inputs[static_cast<std::size_t>(i)];
                platform::JobResult result;
                QString labelError;
                // An exception is turned into an unread report for this file alone, so one bad
                // file does not end the batch.
                try {
                    reports[static_cast<std::size_t>(i)] = checkOne(input, options, labelError);
                } catch (const std::exception& e) {
                    reports[static_cast<std::size_t>(i)] = {
                        input, std::nullopt, input + QStringLiteral(": ") + e.what()};
                }
                const FileReport& r = reports[static_cast<std::size_t>(i)];
                // An unread file has no record in text, CSV or JSON Lines; its message goes to
                // standard error. In JUnit it also appears as an error testcase.
                if (!r.outcome) {
                    result.err = platform::displayText(r.error) + '\n';
                    result.ok = false;
                } else {
                    result.ok = r.outcome->pass();
                }
                // The record is still written below with its verdict; the label file's failure
                // shows on standard error.
                if (!labelError.isEmpty()) {
                    result.err += platform::displayText(labelError) + '\n';
                    result.ok = false;
                }
                // JUnit leaves result.out empty here: its cases add to the shared counts, so they
                // are built in the callback that writes results.
                if (r.outcome) {
                    if (options.format == CheckFormat::Text)
                        result.out = textReport(r, options);
                    else if (options.format == CheckFormat::Csv)
                        result.out = csvReport(r);
                    else if (options.format == CheckFormat::Json)
                        result.out = jsonReport(r, options);
                }
                return result;
            },
            [&](int i, const platform::JobResult& result) {
                // Takes the progress line off the terminal before anything else is written there;
                // it is drawn again by the update below.
                progress.clear();
                if (options.format == CheckFormat::Junit)
                    cases += junitCases(reports[static_cast<std::size_t>(i)], options, tests,
                                        failures, errors);
                else
                    put(result.out);
                // With progress shown, pending standard output goes out before the messages and
                // the progress line on standard error, so the order on a terminal stays right.
                if (options.progress)
                    out.flush();
                err.putText(result.err);
                allPass = allPass && result.ok;
                // Has to come after junitCases, which reads this slot. Emptying it frees the
                // outcome, whose mask runs would otherwise pile up over a large batch.
                reports[static_cast<std::size_t>(i)] = {}; // done with
                progress.update(i + 1);
            },
            platform::QUICK_JOBS_RUN);
        progress.clear();
    }
    // The counts are attributes of the opening tags and are known only after the last file, which
    // is why the cases were held back. Both elements carry the same counts, as there is one suite.
    if (options.format == CheckFormat::Junit) {
        const std::string counts = " tests=\"" + std::to_string(tests) + "\" failures=\"" +
                                   std::to_string(failures) + "\" errors=\"" +
                                   std::to_string(errors) + '"';
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"kelvane-"
                          "cli check\"" +
                          counts + ">\n  <testsuite name=\"kelvane-cli check\"" + counts + ">\n";
        // Baseline lines need no test of their own: addBaseline adds a limit along with each line,
        // so they never come without limits.
        if (!options.check.limits.empty() || options.check.mask) {
            xml += "    <properties>\n";
            for (const Limit& limit : options.check.limits)
                xml += "      <property name=\"limit\" value=\"" + xmlText(limitText(limit)) +
                       "\"/>\n";
            if (options.check.mask)
                xml +=
                    "      <property name=\"mask\" value=\"" + xmlText(options.maskName) + "\"/>\n";
            for (const QString& line : options.baseline)
                xml += "      <property name=\"baseline\" value=\"" + xmlText(line) + "\"/>\n";
            xml += "    </properties>\n";
        }
        put(xml + cases + "  </testsuite>\n</testsuites>\n");
    }
    // A failure that shows only when the output is completed still gives status 1, even if each
    // file passed.
    if (const auto why = records.finish()) {
        err.putText(platform::displayText(*why) + '\n');
        return 1;
    }
    return allPass ? 0 : 1;
}

// Turns the parsed command line into CheckOptions, then into inputs, then runs the check. Mistakes
// in the options are reported before any input is gathered or output opened.
int runCheckCommand(Invocation& call) {
    CheckOptions options;
    const QString format = call.value("format");
    // No --format means text. Junit takes whatever is left, which relies on the value list in the
    // option table below: a format added there needs a branch here.
    options.format = format.isNull() || format == QLatin1String("text") ? CheckFormat::Text
                     : format == QLatin1String("csv")                   ? CheckFormat::Csv
                     : format == QLatin1String("json")                  ? CheckFormat::Json
                                                                        : CheckFormat::Junit;
    options.channel = call.channel;
    options.labels = call.isSet("labels");
    options.output = call.output.isNull() ? QString() : outputName(call.output);
    options.force = call.force;
    options.jobs = call.jobs;
    options.progress = call.showsProgress();
    // Qt keeps referring to argc and argv for as long as this object lives, so both must outlast
    // it; it stays alive until the command returns.
    const QCoreApplication app(call.argc, call.argv);

    // Naming "labels" here makes --labels without --mask a usage error, like the mask's own
    // options.
    if (const auto why = checkOptionsOf(call, options, {"labels"}))
        return call.usageError(*why);
    // Without a condition each readable file would pass, so an empty choice is refused.
    if (!options.any())
        return call.usageError(
            QStringLiteral("no condition: give --limit, --limits, --baseline or --mask"));
    platform::InputNames inputs;
    // A status here means the command ends with it; otherwise `inputs` has been filled.
    if (const auto status = call.gatherInputs(inputs))
        return *status;
    return runCheck(inputs, options, call.out, call.err);
}

} // namespace

// A const object at namespace scope is local to its source file by default; this declaration gives
// the definition below external linkage, so that other sources can refer to it.
extern const Command CHECK_COMMAND;
const Command CHECK_COMMAND = {
    .name = "check",
    .summary = "pass or fail each OWF or WAV FILE against limits and a mask",
    .usage = "[--limit COND]... [--limits FILE] [--baseline CATALOG [--where FILTER] --sigma K "
             "--fields F1,F2] [--mask REF --tolerance DY|N% [--time-tolerance DT] [--align "
             "[--max-shift S]] [--labels]] [--format text|csv|json|junit] [--channel N] [-o OUT] "
             "[-f] [-j N] [--quiet] FILE...",
    .description =
        "Measures each FILE as measure does and tests each condition on its fields: COND is "
        "FIELD OP NUMBER (OP one of < <= > >= = !=) or FIELD between A and B, FIELD a number "
        "field of measure by its CSV name (rms_value, frequency_hz, peak_to_peak, ...); a field "
        "without a value for a file fails. With --mask, sample i of FILE at time t passes when "
        "it lies between the least and the greatest sample of REF within [t - DT, t + DT], "
        "widened by DY (in REF's units, or N% of REF's peak to peak); FILE and REF must have the "
        "same sample period, and the samples of FILE past REF's end are untested. With --align, "
        "FILE is first shifted by the lag of the greatest cross-correlation with REF within "
        "+-S (the FFT's, at lags where at least half of the shorter of the two overlaps; of "
        "equal peaks, the one that overlaps most), and only the samples both then hold are "
        "tested; shift_s is above zero when FILE lags REF. With --baseline, each field of "
        "--fields gets the limits mean +- K sample standard deviations (n - 1) over the "
        "catalogue rows that match the filter --where (the archive "
        "window's filter), and the output names them.",
    .options = checkOptions(
        {{0, "baseline", "CATALOG", "limits from the spread of fields over a catalogue's rows"},
         {0, "where", "FILTER", "the catalogue rows of the baseline: the archive's filter", "all"},
         {0, "sigma", "K", "the baseline's limits: mean +- K standard deviations"},
         {0, "fields", "F1,F2", "the fields the baseline gives limits to"},
         {0,
          "format",
          "F",
          "PASS or FAIL a line with each failure, CSV with a header row, JSON Lines, or JUnit XML",
          "text",
          {"text", "csv", "json", "junit"}},
         {0, "labels", "",
          "each FILE's mask violations as spans of FILE.labels.txt (never replacing one without "
          "-f)"}}),
    .shared = SHARED_BATCH | SHARED_CHANNEL,
    .output = "On standard output, or in OUT. Text: PASS or FAIL and the file a line, then each "
              "failed condition with its value and bounds. CSV and JSON Lines: file, verdict "
              "(pass or fail), each condition's value and result, and with a mask violations, "
              "untested, first_violation_s, worst_excess and shift_s. JUnit: a testsuite with a "
              "testcase for each file and condition (and the mask), a failure giving the value "
              "and bounds, an error for a file that cannot be read. A file that cannot be read "
              "is named on standard error.",
    .exitStatus = "0 every file passes\n1 some file fails or cannot be read, or the output could "
                  "not be written\n2 usage error (nothing is written)",
    .examples = {"kelvane-cli check --limit 'rms_value between 0.9 and 1.1' *.owf",
                 "kelvane-cli check --mask golden.owf --tolerance 5% --align --format junit -o "
                 "check.xml *.owf",
                 "kelvane-cli catalog --select 'serial = UNIT-7' --print0 | kelvane-cli check "
                 "--files-from - --null --limits unit7.limits"},
    .run = runCheckCommand,
};

} // namespace kelvane::cli
