/*
 * Turns the condition options of a command line into a CheckChoice: limits to test and,
 * optionally, a mask. checkOptions supplies the option table and checkOptionsOf interprets the
 * parsed values, calling addBaseline for limits drawn from a catalogue and addMask for the
 * reference recording. Each step appends to the same CheckChoice and the first error ends the work
 * with its message, so a choice is fit for use only when nothing was returned. Options are tested
 * for belonging together before the helper that needs them runs.
 */
#include "cli/check_options.h"

#include "catalog/database.h"
#include "catalog/filter.h"
#include "catalog/query.h"
#include "export/number_text.h"
#include "platform/file_names.h"
#include "reading/readers.h"

#include <cmath>
#include <memory>

namespace kelvane::cli {

namespace {

QString numberQ(double value) {
    return QString::fromStdString(exporting::numberText(value));
}

std::optional<double> nonNegative(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

// Adds the limits of the baseline: mean +- K sd of each field over the rows
// of the catalogue the filter selects. A usage error's text, or nothing.
std::optional<QString> addBaseline(const Invocation& call, CheckChoice& choice) {
    const QString dbName = call.value("baseline");
    const auto sigma = nonNegative(call.value("sigma"));
    // A K of 0 is allowed and puts both bounds at the mean.
    if (call.value("sigma").isNull() || !sigma)
        return QStringLiteral("--baseline needs --sigma K, K a number not below zero");
    // Empty parts are dropped, so "a,,b" names two fields, and a lone "," names none and is
    // refused.
    const QStringList fields = call.value("fields").split(u',', Qt::SkipEmptyParts);
    if (fields.isEmpty())
        return QStringLiteral("--baseline needs --fields F1,F2,...");
    // Holds the column of fields[i] at index i; the loop over the spreads depends on that pairing.
    // All names are checked before the catalogue is opened.
    std::vector<int> columns;
    for (const QString& field : fields) {
        QString why;
        const int column = catalog::columnIndex(field.trimmed().toStdString());
        if (!analysis::numericField(field.trimmed(), why))
            return QStringLiteral("--fields: ") + why;
        // A field can be numeric and still have no catalogue column, so this is a separate error.
        if (column < 0)
            return QStringLiteral("--fields: %1: not kept in the catalogue").arg(field);
        columns.push_back(column);
    }
    const catalog::Filter filter = catalog::parseFilter(call.value("where"));
    if (!filter.error.isEmpty())
        return QStringLiteral("--where: ") + filter.error;
    QString why;
    const auto db = catalog::Database::open(platform::encodeName(dbName).toStdString(), why, true);
    if (!db)
        return dbName + QStringLiteral(": ") + why;
    std::vector<catalog::Spread> spreads;
    if (!catalog::spreads(*db, filter, columns, spreads, why))
        return dbName + QStringLiteral(": ") + why;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const QString field = fields[static_cast<qsizetype>(i)].trimmed();
        const catalog::Spread& s = spreads[i];
        // The sample standard deviation divides by n - 1, which is 0 for a single row. The limits
        // of earlier fields are already in `choice` at this point, so the caller must drop it on
        // error.
        if (s.rows < 2)
            return QStringLiteral("%1: %2 row%3 with a value of %4 match: too few for a "
                                  "standard deviation")
                .arg(dbName)
                .arg(s.rows)
                .arg(s.rows == 1 ? "" : "s")
                .arg(field);
        analysis::Limit limit;
        // Dereferenced without a test because the same trimmed name passed numericField in the
        // loop above.
        limit.field = *analysis::numericField(field, why);
        limit.condition.field = field;
        limit.condition.comparison = analysis::Comparison::Between;
        // With a mean of 1.0, a standard deviation of 0.05 and K = 3 the limits are 0.85 and 1.15.
        // The bounds are stored as numbers here and as text just below.
        limit.condition.low = s.mean - *sigma * s.sd;
        limit.condition.high = s.mean + *sigma * s.sd;
        limit.condition.value = numberQ(limit.condition.low);
        limit.condition.upper = numberQ(limit.condition.high);
        choice.baseline.push_back(
            QStringLiteral("baseline: %1 (mean %2, standard deviation %3, %4 rows of %5)")
                .arg(analysis::conditionText(limit.condition), numberQ(s.mean), numberQ(s.sd))
                .arg(s.rows)
                .arg(dbName));
        choice.check.limits.push_back(std::move(limit));
    }
    return std::nullopt;
}

// Reads the mask --mask names with its tolerances. A usage error's text, or nothing.
std::optional<QString> addMask(const Invocation& call, CheckChoice& choice) {
    analysis::MaskOptions maskOptions;
    QString tolerance = call.value("tolerance");
    if (tolerance.isNull())
        return QStringLiteral("--mask needs --tolerance DY or N%");
    // The sign is cut off before the number is read, and the flag records it: "5%" gives percent =
    // true and tolerance 5, not 0.05. The error message below quotes the option again, so the user
    // sees it as typed.
    maskOptions.percent = tolerance.endsWith(u'%');
    if (maskOptions.percent)
        tolerance.chop(1);
    const auto dy = nonNegative(tolerance);
    if (!dy)
        return QStringLiteral("--tolerance: %1 is not a number at or above 0")
            .arg(call.value("tolerance"));
    maskOptions.tolerance = *dy;
    // A number of seconds at or above 0 of the option `name`, where given.
    auto seconds = [&](const char* name, auto& into) -> std::optional<QString> {
        // An option not given leaves the default of MaskOptions in place.
        if (!call.isSet(name))
            return std::nullopt;
        const auto value = nonNegative(call.value(name));
        if (!value)
            return QStringLiteral("--%1: %2 is not a number of seconds at or above 0")
                .arg(QLatin1String(name), call.value(name));
        into = *value;
        return std::nullopt;
    };
    if (auto why = seconds("time-tolerance", maskOptions.timeTolerance))
        return why;
    maskOptions.align = call.isSet("align");
    if (auto why = seconds("max-shift", maskOptions.maxShift))
        return why;
    choice.maskName = call.value("mask");
    ReadState state;
    QString why;
    auto reference = readWhole(choice.maskName, state, why);
    // --channel picks the channel of the reference as well as that of each FILE.
    if (!reference || !chooseChannel(*reference, call.channel, why))
        return QStringLiteral("--mask: ") + why;
    choice.check.mask = analysis::Mask::make(*reference, maskOptions, why);
    if (!choice.check.mask)
        return QStringLiteral("--mask: %1 %2").arg(choice.maskName, why);
    return std::nullopt;
}

} // namespace

// The shared options come first and the command's own after them, in the order given.
std::vector<Option> checkOptions(std::vector<Option> more) {
    std::vector<Option> options = {
        {0, "limit", "COND", "a condition each FILE must meet", "", {}, true},
        {0, "limits", "FILE",
         "the conditions of FILE, one a line; '#' begins a comment, blank lines are passed over"},
        {0, "mask", "REF", "the reference recording of the mask"},
        {0, "tolerance", "DY", "the mask's band either side of REF: in REF's units, or N%"},
        {0, "time-tolerance", "DT", "seconds either side of each sample's time", "0"},
        {0, "align", "", "shift FILE to REF first, by the greatest cross-correlation"},
        {0, "max-shift", "S", "the greatest shift --align looks at, in seconds",
         "a quarter of REF's duration"},
    };
    for (Option& option : more)
        options.push_back(std::move(option));
    return options;
}

// `maskOnly` names the calling command's own options that make sense only with --mask. Returns the
// text of the first usage error, or nothing.
std::optional<QString> checkOptionsOf(const Invocation& call, CheckChoice& choice,
                                      std::initializer_list<const char*> maskOnly) {
    // Every condition, in the order given: --limit, then --limits, then the baseline.
    for (const QString& text : call.values("limit")) {
        QString why;
        auto limit = analysis::limitOf(text, why);
        if (!limit)
            return QStringLiteral("--limit: ") + why;
        choice.check.limits.push_back(std::move(*limit));
    }
    if (call.isSet("limits")) {
        QString why;
        auto limits = analysis::limitsOfFile(call.value("limits"), why);
        if (!limits)
            return why;
        for (analysis::Limit& limit : *limits)
            choice.check.limits.push_back(std::move(limit));
    }
    const bool baseline = call.isSet("baseline");
    // Without this test these options would be silently ignored when --baseline is missing.
    for (const char* needsBaseline : {"where", "sigma", "fields"})
        if (call.isSet(needsBaseline) && !baseline)
            return QStringLiteral("--%1 goes with --baseline").arg(QLatin1String(needsBaseline));
    if (baseline)
        if (const auto why = addBaseline(call, choice))
            return why;

    const bool mask = call.isSet("mask");
    std::vector<const char*> needMask = {"tolerance", "time-tolerance", "align", "max-shift"};
    needMask.insert(needMask.end(), maskOnly.begin(), maskOnly.end());
    for (const char* needsMask : needMask)
        if (call.isSet(needsMask) && !mask)
            return QStringLiteral("--%1 goes with --mask").arg(QLatin1String(needsMask));
    if (call.isSet("max-shift") && !call.isSet("align"))
        return QStringLiteral("--max-shift goes with --align");
    // Done last, so that a wrong mix of options is reported without first reading the reference
    // recording.
    if (mask)
        return addMask(call, choice);
    return std::nullopt;
}

} // namespace kelvane::cli
