/*
 * Reads two recordings, compares their samples and prints the outcome as text, CSV or JSON, with
 * an exit status that scripts can test. runDiffCommand checks the operand count and hands the
 * parsed options to runDiff. That reads both inputs with the same request, lets the analysis code
 * work out the comparison and the list of differing names, and formats the two. The verdict in
 * each format and the exit status all come from whether that list is empty, so they agree with one
 * another.
 */
#include "cli/diff_command.h"
#include "cli/command.h"

#include <QCoreApplication>

#include "analysis/difference.h"
#include "analysis/input.h"
#include "analysis/si_text.h"
#include "export/number_text.h"
#include "export/recording_export.h"
#include "platform/file_names.h"
#include "reading/messages.h"
#include "reading/readers.h"
#include "reading/text_view.h"

#include <charconv>
#include <cmath>
#include <memory>

namespace kelvane::cli {

namespace {
using exporting::numberText;
} // namespace

int runDiff(const QString& a, const QString& b, RecordFormat format, StdStream& out, StdStream& err,
            int channel, const std::vector<analysis::FilterStep>& filters) {
    // Each file is read with a state of its own, and both states live until the function returns,
    // as do the two recordings compared below.
    auto stateA = std::make_unique<ReadState>(), stateB = std::make_unique<ReadState>();
    QString whyA, whyB;
    analysis::InputRequest request;
    request.channel = channel;
    request.filters = filters;
    // Both files are read before either result is checked, so one run gives the reasons for both
    // when both fail.
    const auto readA = analysis::readInput(a, *stateA, request, whyA);
    const auto readB = analysis::readInput(b, *stateB, request, whyB);
    for (const QString& why : {whyA, whyB})
        if (!why.isEmpty())
            err.putText(platform::displayText(why) + '\n');
    if (!readA || !readB)
        return 2;
    const Recording& x = *readA;
    const Recording& y = *readB;
    // Values are compared only when both files have a scale and the same units; otherwise compare
    // gets no scale for either side. The scales themselves may differ: 0.001 V and 0.002 V per
    // count still allow a comparison in volts.
    const bool values = x.unitsPerCount() != 0 && y.unitsPerCount() != 0 && x.units() == y.units();
    const analysis::Comparison c = analysis::compare(
        x.samples, y.samples, values ? std::optional(x.unitsPerCount()) : std::nullopt,
        values ? std::optional(y.unitsPerCount()) : std::nullopt);
    // Taken from the recordings as they are, whatever `values` says, so differences sees the real
    // units and scales even when the values could not be compared.
    auto meaning = [](const Recording& r) {
        return analysis::Meaning{r.secondsPerSample(), r.units().toStdString(), r.unitsPerCount()};
    };
    const std::vector<std::string> differs = analysis::differences(c, meaning(x), meaning(y));
    const std::string identical = differs.empty() ? "true" : "false";
    // The separator goes before each name but the first, which is recognised by the text still
    // being empty. For the names a and b, (",", "\"") gives "a","b" for the JSON array and (" ",
    // "") gives a b for a single CSV field.
    auto joined = [&differs](const char* separator, const char* quote) {
        std::string text;
        for (const std::string& name : differs)
            text += (text.empty() ? "" : separator) + (quote + name + quote);
        return text;
    };
    // The index may be absent, and the caller picks what is written then: an empty field in CSV,
    // null in JSON.
    auto at = [](std::optional<std::size_t> index, const char* none) {
        return index ? std::to_string(*index) : std::string(none);
    };
    switch (format) {
    case RecordFormat::Text: {
        const QString units = values ? x.units() : QString();
        // The two lengths are shown only when they differ: files of 1000 and 900 samples give "900
        // samples (1000 and 900 held)".
        QString text = QStringLiteral("compared       %1 samples%2\n")
                           .arg(c.compared)
                           .arg(c.sameLength ? QString()
                                             : QStringLiteral(" (%1 and %2 held)")
                                                   .arg(x.samples.size())
                                                   .arg(y.samples.size()));
        // Each largest difference where it is: in counts and in values they
        // may lie at different samples when the units per count differ.
        text += QStringLiteral("largest        %1 counts at sample %2")
                    .arg(analysis::countText(c.largestCounts))
                    .arg(c.largestAt);
        // largestValueAt is read on the strength of largestValue alone, so the two must be set
        // together.
        if (c.largestValue)
            text += QStringLiteral("    %1 at sample %2")
                        .arg(analysis::siText(c.largestValue, units))
                        .arg(*c.largestValueAt);
        text += QStringLiteral("\nrms            %1 counts").arg(analysis::plainText(c.rmsCounts));
        if (c.rmsValue)
            text += QStringLiteral("    ") + analysis::siText(c.rmsValue, units);
        text += QStringLiteral("\ncorrelation    %1\n").arg(analysis::plainText(c.correlation, 9));
        // The names keep their underscores in CSV and JSON, where programs match them; here they
        // become spaces for reading.
        text += QStringLiteral("differs        %1\n")
                    .arg(differs.empty()
                             ? QStringLiteral("nothing")
                             : QString::fromStdString(joined(", ", "")).replace(u'_', u' '));
        text += QStringLiteral("identical      %1\n")
                    .arg(differs.empty() ? QStringLiteral("yes") : QStringLiteral("no"));
        out.putText(text.toStdString());
        break;
    }
    case RecordFormat::Csv:
        // The header and the row are separate lists of 11 columns and must stay in the same order.
        // The differing names share one field, so their number does not change the number of
        // columns.
        out.putText("compared,same_length,largest_counts,largest_value,largest_at,"
                    "largest_value_at,rms_counts,rms_value,correlation,differs,identical\n" +
                    std::to_string(c.compared) + ',' + (c.sameLength ? "true" : "false") + ',' +
                    numberText(c.largestCounts) + ',' + numberText(c.largestValue, "") + ',' +
                    std::to_string(c.largestAt) + ',' + at(c.largestValueAt, "") + ',' +
                    numberText(c.rmsCounts, "") + ',' + numberText(c.rmsValue, "") + ',' +
                    numberText(c.correlation, "") + ',' + joined(" ", "") + ',' + identical + '\n');
        break;
    case RecordFormat::Json:
        // The same fields as in the CSV row, but an absent number is null, as JSON has no empty
        // value, and the names form an array, [] when nothing differs.
        out.putText("{\"compared\":" + std::to_string(c.compared) +
                    ",\"same_length\":" + (c.sameLength ? "true" : "false") +
                    ",\"largest_counts\":" + numberText(c.largestCounts) +
                    ",\"largest_value\":" + numberText(c.largestValue, "null") +
                    ",\"largest_at\":" + std::to_string(c.largestAt) +
                    ",\"largest_value_at\":" + at(c.largestValueAt, "null") +
                    ",\"rms_counts\":" + numberText(c.rmsCounts, "null") +
                    ",\"rms_value\":" + numberText(c.rmsValue, "null") +
                    ",\"correlation\":" + numberText(c.correlation, "null") + ",\"differs\":[" +
                    joined(",", "\"") + "],\"identical\":" + identical + "}\n");
        break;
    }
    return differs.empty() ? 0 : 1;
}

} // namespace kelvane::cli

namespace kelvane::cli {

namespace {

int runDiffCommand(Invocation& call) {
    if (call.operands.size() != 2)
        return call.usageError(QStringLiteral("diff takes two FILEs"));
    // Must live as long as runDiff works, so it is a local here and not a temporary.
    const QCoreApplication app(call.argc, call.argv);
    // The result of recordFormat is dereferenced unchecked: a format name added to the option
    // table below must be known to recordFormat and have a case in runDiff.
    return runDiff(call.operands[0], call.operands[1], *recordFormat(call.value("format")),
                   call.out, call.err, call.channel, call.filters);
}

} // namespace

// A const object at namespace scope is private to its source file by default; declaring it extern
// first lets other source files refer to it.
extern const Command DIFF_COMMAND;
const Command DIFF_COMMAND = {
    .name = "diff",
    .summary = "compare two recordings sample by sample",
    .usage = "[--format text|csv|json] [--channel N] [FILTER...] A B",
    .description = "Over the samples both hold: the number compared, the largest absolute "
                   "difference (counts and values) and where, the RMS of the difference, the "
                   "correlation coefficient, what differs (samples, counts, sample period, units, "
                   "units per count) and whether they are identical.",
    .options = {{0, "format", "F", "the output's format", "text", {"text", "csv", "json"}}},
    .shared = SHARED_CHANNEL | SHARED_FILTERS,
    .output = "The comparison on standard output.",
    .exitStatus =
        "0 identical: equal counts and equal sample period, units and units per count\n1 they "
        "differ (the differing fields are listed)\n2 they cannot be compared, or usage error",
    .examples = {"kelvane-cli diff before.owf after.owf"},
    .run = runDiffCommand,
};

} // namespace kelvane::cli
